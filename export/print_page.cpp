/*
 * Builds the print report as one self-contained HTML string. The candidates are listed in rank
 * order, their attribute keys and citations gathered, and all pictures prepared first, because the
 * style sheet in the head already contains the page pictures. The body is then appended section by
 * section: header, ranked bands, how the result was reached, sources and summary. One budget runs
 * through every picture step, and whatever it or a failed read leaves out is replaced by a
 * sentence or counted for a footnote. Free text passes through escape_html() before it enters the
 * markup.
 */
#include "export/print_page.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "export/print_style.hpp"
#include "export/provenance.hpp"
#include "export/unicode.hpp"

namespace parimonde::exporting {

namespace {

// The over-budget case leaves the switch for the last return, so every path yields a sentence. The
// limit prints as 16777216 / 1048576 = 16MB; it counts base64 text, which holds about 12MB of
// picture bytes.
std::string reason(const Unshown& u) {
  switch (u.why) {
    case Unshown::Why::Unreadable:
      return "Picture not shown: the file could not be read from the disk.";
    case Unshown::Why::Unsupported:
      return fmt::format(
          "Picture not shown: {} is not a format this report can read. A JPEG or PNG copy would "
          "be.",
          u.format ? *u.format : "that");
    case Unshown::Why::OverBudget:
      break;
  }
  return fmt::format(
      "Picture not shown: this report carries at most {}MB of pictures and had reached it.",
      kPictureBudget / 1048576);
}

// A fraction of the page as a percentage with one decimal: not finite as 0, clamped to 0..1.
std::string percent(float fraction) {
  // NaN would pass through clamp and print as "nan", which is no CSS length, so it is replaced
  // first. A fraction of 0.125 prints as 12.5, with a point in any locale.
  const double f = std::isfinite(fraction) ? static_cast<double>(fraction) : 0.0;
  return fmt::format("{:.1f}", std::clamp(f, 0.0, 1.0) * 100.0);
}

// The cited page pictures, each once, charged in label order after the primary media.
void page_pictures(std::span<const Cited> cited, Pictures& pictures, Budget& budget) {
  std::set<std::string> handled;
  for (const Cited& c : cited) {
    const auto& picture = c.provenance->picture;
    // The path is recorded before the outcome is known, so a page cited five times is read once
    // and, if it fails, counted once. The insertion stands last so that empty paths never enter
    // the set.
    if (!picture || picture->empty() || !handled.insert(*picture).second) continue;
    // Tested before reading, which saves the disk access and decoding for pages that could not be
    // embedded anyway.
    if (budget.exhausted) {
      ++pictures.pages_over_budget;
      continue;
    }
    const auto bytes = read_whole(*picture);
    if (!bytes) {
      ++pictures.pages_unreadable;
      continue;
    }
    auto fitted = fit(*bytes, kPageBoxHeight);
    if (!fitted) {
      if (fitted.error().why == Unshown::Why::Unsupported) {
        ++pictures.pages_unsupported;
        if (fitted.error().format) pictures.page_formats.insert(*fitted.error().format);
      } else {
        ++pictures.pages_unreadable;
      }
      continue;
    }
    // Charged by the fitted bytes, not the file's. The refusal that exhausts the budget counts
    // this page, and the test above counts those after it.
    if (!budget.charge(fitted->bytes.size())) {
      ++pictures.pages_over_budget;
      continue;
    }
    // Numbered by pages kept, so skipped ones leave no gap in the class names.
    const std::string name = fmt::format("pg{}", pictures.pages.size() + 1);
    // The page is shown at most 88mm high and 62mm wide: 600 × 1000 gives 52.8mm, and 1000 × 1000
    // would give 88 and is held at 62. Height follows from the aspect ratio. fit() returns no
    // picture of zero height, so the division holds.
    const double width_mm =
        std::min(88.0 * fitted->width / static_cast<double>(fitted->height), 62.0);
    // Embedding the picture in a style rule lets any number of citations show it through the class
    // while its data is stored once. Neither base64 nor the type contains a quote, so the url
    // string cannot end early.
    pictures.styles +=
        fmt::format(".{}{{width:{:.1f}mm;aspect-ratio:{}/{};background-image:url(\"{}\")}}", name,
                    width_mm, fitted->width, fitted->height, data_uri(fitted->bytes, fitted->mime));
    pictures.pages.emplace_back(*picture, name);
  }
}

void bands(std::string& out, const Ordered& order, std::span<const std::string> keys,
           std::span<const Cited> cited, const Pictures& pictures) {
  // A candidate's citations stand together in the list.
  auto own = [&](const store::Candidate* c) {
    // Without a citation both iterators reach the end and the span is empty.
    const auto first =
        std::find_if(cited.begin(), cited.end(), [&](const Cited& e) { return e.candidate == c; });
    const auto last =
        std::find_if(first, cited.end(), [&](const Cited& e) { return e.candidate != c; });
    return std::span<const Cited>(first, last);
  };
  const kernel::RankRow* band = nullptr;
  for (const auto& [row, c] : order.ranked) {
    // A band opens whenever the row pointer changes, so members of one row must stand next to each
    // other in `ranked`; otherwise the row would be printed twice.
    if (row != band) {
      if (band) out += "</div></div>";
      band = row;
      // A row from 4 to 4 prints "4", and one from 3 to 6 prints "[3–6]".
      const std::string position = row->from == row->to
                                       ? fmt::format("{}", row->from)
                                       : fmt::format("[{}\u2013{}]", row->from, row->to);
      std::string note;
      // Rows of other kinds carry no note, and the note element is then left out altogether.
      if (row->kind == kernel::RowKind::TIED) note = "equal";
      if (row->kind == kernel::RowKind::UNRESOLVED) note = "unresolved";
      if (row->kind == kernel::RowKind::CONFLICTED) note = "contradictory";
      out += fmt::format("<div class=\"band\"><div class=\"pos\">{}{}</div><div class=\"members\">",
                         position,
                         note.empty() ? "" : fmt::format("<div class=\"note\">{}</div>", note));
    }
    out += member(*c, keys, own(c), pictures);
  }
  // The loop closes a band only when the next one opens, so the last is closed here. With nothing
  // ranked no band was opened and nothing is closed.
  if (band) out += "</div></div>";
  // Unplaced candidates each get a band of their own, since sharing one would suggest a common
  // range.
  for (const store::Candidate* c : order.unranked) {
    out +=
        "<div class=\"band\"><div class=\"pos\">\u2014<div class=\"note\">unplaced</div></div>"
        "<div class=\"members\">";
    out += member(*c, keys, own(c), pictures);
    out += "</div></div>";
  }
}

void sources(std::string& out, std::span<const Cited> cited, const Pictures& pictures) {
  if (cited.empty()) return;
  out +=
      "<section class=\"sources\"><h2>Sources</h2><p class=\"lede\">One entry for every value "
      "read out of a document, in the order the candidates appear above. <b>The words in "
      "quotation marks are the document's own, and are what the citation covers.</b> The text "
      "around them is what the page says either side, printed so the quotation can be read in "
      "context rather than on its own: nothing outside the quotation marks is claimed as the "
      "value. Where a page was read by machine it is shown, with the box the words were found "
      "in.</p>";
  for (const Cited& c : cited) {
    const Passage parts = passage_parts(*c.provenance);
    // A quote of only white space counts as none. The passage is then printed without quotation
    // marks, because marking nothing would claim a value the document does not show.
    const std::string_view quote = unicode::trim(parts.quote);
    // Flattened first and escaped last, so that flattening works on the document's words and not
    // on HTML entities.
    const std::string before = escape_html(flatten(parts.before));
    const std::string after = escape_html(flatten(parts.after));
    const std::string passage = quote.empty()
                                    ? before + after
                                    : fmt::format("{}<mark>\u201c{}\u201d</mark>{}", before,
                                                  escape_html(flatten(quote)), after);
    const std::string located = provenance_locator(*c.provenance, c.value->source_ref);
    std::string page;
    const auto& picture = c.provenance->picture;
    // Only pages that were embedded are in this list. For one that failed or went over budget the
    // entry falls back to its passage and locator, and the footnotes below give the count.
    const auto shown = std::find_if(pictures.pages.begin(), pictures.pages.end(),
                                    [&](const auto& p) { return picture && p.first == *picture; });
    if (picture && shown != pictures.pages.end()) {
      std::string box;
      // The rectangle is given in fractions of the page, so percentages keep the box on the words
      // at whatever size the page is printed.
      if (const auto& r = c.provenance->rect)
        box = fmt::format(
            "<span class=\"box\" style=\"left:{}%;top:{}%;width:{}%;height:{}%\"></span>",
            percent(r->x), percent(r->y), percent(r->width), percent(r->height));
      page = fmt::format("<div class=\"page {}\">{}</div>", shown->second, box);
    }
    out += fmt::format(
        "<article class=\"member source\"><div class=\"mark\">{}</div><div class=\"detail\">"
        "<h3>{} \u00b7 {}</h3><blockquote class=\"passage\">{}{}</blockquote></div>{}</article>",
        escape_html(c.label), escape_html(c.candidate->title), escape_html(humanise(c.key)),
        passage, located.empty() ? "" : fmt::format("<cite>{}</cite>", escape_html(located)), page);
  }
  // The three counts below are of distinct page pictures, not of citations, since page_pictures()
  // handles each path once.
  constexpr auto kMegabytes = kPictureBudget / 1048576;
  if (const auto n = pictures.pages_over_budget; n != 0)
    out += fmt::format(
        "<p class=\"footnote\">{} further page{} not shown as a picture: a report carries at most "
        "{}MB of pictures and this one reached that. The citations above are unchanged and name "
        "the pages.</p>",
        n, n == 1 ? " is" : "s are", kMegabytes);
  if (const auto n = pictures.pages_unreadable; n != 0)
    out += fmt::format(
        "<p class=\"footnote\">{} page picture{} not be read from the disk, so the entries citing "
        "{} carry the passage and the citation alone.</p>",
        n, n == 1 ? " could" : "s could", n == 1 ? "it" : "them");
  if (const auto n = pictures.pages_unsupported; n != 0) {
    std::string formats;
    // The formats come from an ordered set, so each is named once and the order does not depend on
    // which page came first.
    for (const std::string& f : pictures.page_formats) formats += (formats.empty() ? "" : ", ") + f;
    out += fmt::format(
        "<p class=\"footnote\">{} page picture{} in a format this report cannot read{}, so the "
        "entries citing {} carry the passage and the citation alone. A JPEG or PNG copy would be "
        "shown.</p>",
        n, n == 1 ? " is" : "s are", formats.empty() ? "" : " (" + formats + ")",
        n == 1 ? "it" : "them");
  }
  out += "</section>";
}

}  // namespace

// Each character is replaced in one pass, so the & of a new entity is not escaped again. Single
// quotes stay as they are; the result belongs in text or in attributes with double quotes. UTF-8
// passes unchanged, as its multi-byte sequences contain no ASCII bytes.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string member(const store::Candidate& candidate, std::span<const std::string> keys,
                   std::span<const Cited> cited, const Pictures& pictures) {
  std::string shown;
  const auto entry = std::find_if(pictures.by_candidate.begin(), pictures.by_candidate.end(),
                                  [&](const auto& e) { return e.first == candidate.id; });
  // A candidate may have no renders, for example with text files only; its picture cell then stays
  // empty.
  if (entry != pictures.by_candidate.end()) {
    const auto& renders = entry->second;
    for (std::size_t k = 0; k < renders.size(); ++k) {
      const Render& r = renders[k];
      // The address goes in without escaping because it consists only of a fixed type and base64
      // text. A refused picture puts its reason in the same place.
      const std::string picture =
          r.picture
              ? fmt::format("<img{} src=\"{}\" alt=\"\" />", k == 0 ? "" : " class=\"thumb\"",
                            *r.picture)
              : fmt::format("<p class=\"absent\">{}</p>", escape_html(reason(r.picture.error())));
      // The caption tells several renders apart by their kind, so a single one goes without figure
      // and caption.
      shown += renders.size() > 1 ? fmt::format(
                                        "<figure class=\"render\">{}<figcaption>{}</figcaption>"
                                        "</figure>",
                                        picture, r.kind)
                                  : picture;
    }
  }
  std::string facts;
  // The keys are gathered over the whole report, so facts stand in the same order for each
  // candidate, and a key this one lacks is passed over.
  for (const std::string& key : keys) {
    const auto found = std::find_if(candidate.attributes.begin(), candidate.attributes.end(),
                                    [&](const auto& a) { return a.first == key; });
    if (found == candidate.attributes.end()) continue;
    const auto& value = found->second;
    const auto cite = reference(cited, candidate.id, key, value);
    facts += fmt::format(
        "<dt>{}</dt><dd>{}{}{}</dd>", escape_html(humanise(key)), escape_html(words_of(value)),
        unverified(value) ? "<span class=\"unverified\">unverified</span>" : "",
        cite ? fmt::format("<div class=\"cite\">{}</div>", escape_html(*cite)) : "");
  }
  std::string files;
  // Lists all media, including kinds that get no render and files that are missing, so the reader
  // still sees that they belong to the candidate.
  if (!candidate.media.empty()) {
    files = "<ul class=\"files\">";
    for (const store::MediaItem& m : candidate.media)
      files += fmt::format("<li>{} <span class=\"kind\">({}{})</span></li>",
                           escape_html(portable_media_path(candidate.title, m.path)),
                           kind_word(m.kind), m.missing ? ", missing" : "");
    files += "</ul>";
  }
  return fmt::format(
      "<article class=\"member\"><div class=\"picture\">{}</div><div class=\"about\"><h3>{}</h3>"
      "<dl class=\"facts\">{}</dl>{}</div></article>",
      shown, escape_html(candidate.title), facts, files);
}

// The budget is taken by value: the passes below draw down this copy, and the caller's own stays
// untouched for the next report.
std::string print_html(const ExportInput& input, Budget budget) {
  const Ordered order = input.ordered();
  std::vector<const store::Candidate*> listed;
  for (const auto& [row, c] : order.ranked) listed.push_back(c);
  // Ranked candidates come first and unplaced ones after, the order in which bands() prints them.
  // Keys, citations and the charging of pictures all follow it.
  listed.insert(listed.end(), order.unranked.begin(), order.unranked.end());
  const std::vector<std::string> keys = attribute_keys(listed);
  const std::vector<Cited> cites = cited(listed);

  Pictures pictures;
  // The order of these three calls decides who gets the budget: primary media, then cited pages,
  // then the remaining media. It also puts a candidate's primary render ahead of its others. All
  // must finish before the head is written, as it takes in pictures.styles.
  pictures.renders(listed, input.stills, input.analyses, true, budget);
  page_pictures(cites, pictures, budget);
  pictures.renders(listed, input.stills, input.analyses, false, budget);

  const std::string name = escape_html(input.name);
  std::string out = fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>{}</title><style>{}{}</style>"
      "</head><body>",
      name, kPrintStyle, pictures.styles);
  // Counts ranked and unplaced candidates together.
  const std::size_t n = listed.size();
  out += fmt::format(
      "<header><h1>{}</h1><p class=\"meta\">{} candidate{}{}</p><p class=\"status\">{}</p>"
      "</header>",
      name, n, n == 1 ? "" : "s",
      input.generated ? " &#183; " + escape_html(*input.generated) : std::string(),
      escape_html(status_sentence(input.ranking.status)));
  out += "<main>";
  bands(out, order, keys, cites, pictures);
  out += "</main>";
  out += reached_section(input.record);
  sources(out, cites, pictures);
  const auto& s = input.ranking.stats;
  out += fmt::format(
      "<section class=\"rests\"><h2>Decision summary</h2><dl class=\"stats\"><dt>{}</dt>"
      "<dd>decisions made</dd><dt>{}</dt><dd>inferred, never asked</dd><dt>{}</dt><dd>unresolved "
      "pairs</dd><dt>{}</dt><dd>contradictions</dd></dl><p class=\"footnote\">Positions are "
      "derived from the comparisons, never entered. A band such as [3\u20136] means those "
      "candidates share a range and were not compared with each other, so no order among them "
      "has been earned.</p></section></body></html>",
      s.direct_relations, s.inferred_relations, s.unresolved_pairs, s.conflicts);
  return out;
}

}  // namespace parimonde::exporting

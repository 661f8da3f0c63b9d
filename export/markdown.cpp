/*
 * Builds the whole report as one string by appending sections in a fixed order: title and status,
 * ranking, summary, the decision record if it has content, then each candidate and the sources
 * cited. The order from ExportInput drives the ranking, the candidate list and the sources alike,
 * so the three agree. Names, titles and notes pass through the escaping helper that suits their
 * place: inline_form for one-line text, cell for table cells and file names, literal for text that
 * keeps its line breaks. Sections end with a blank line, so the next heading stands apart.
 */
#include "export/markdown.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "export/provenance.hpp"
#include "export/text.hpp"
#include "export/unicode.hpp"

namespace parimonde::exporting {

namespace {

std::string_view plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// Names, titles and short texts: one escaped line that starts no list or heading.
std::string inline_form(std::string_view text) { return literal(unicode::joined_words(text)); }

// The result carries its own leading space, so it can be appended directly; a resolved row adds
// nothing.
std::string_view kind_note(kernel::RowKind kind) {
  switch (kind) {
    case kernel::RowKind::RESOLVED:
      return "";
    case kernel::RowKind::TIED:
      return " (equal)";
    case kernel::RowKind::UNRESOLVED:
      return " (unresolved)";
    case kernel::RowKind::CONFLICTED:
      break;
  }
  return " (contradictory)";
}

void ranking_section(std::string& out, const Ordered& order) {
  out += "## Ranking\n\n";
  // The Not placed list is left out too in this case; the candidates still appear under
  // Candidates.
  if (order.ranked.empty()) {
    out += "*Nothing has been ranked yet.*\n\n";
    return;
  }
  const kernel::RankRow* band = nullptr;
  for (const auto& [row, c] : order.ranked) {
    const std::string title = inline_form(c->title);
    // Rows are told apart by address. This works because ordered() puts the members of a row next
    // to each other; were they mixed, a row would open twice.
    if (row == band) {
      out += fmt::format("  - {}\n", title);
      continue;
    }
    band = row;
    const std::string position = row->from == row->to
                                     ? fmt::format("{}", row->from)
                                     : fmt::format("[{}\u2013{}]", row->from, row->to);
    // The row's own member count decides, not the number of candidates found. A row of two members
    // with one missing candidate still gets a group line with a single title below it.
    if (row->members.size() > 1)
      out += fmt::format("- **{}**{}\n  - {}\n", position, kind_note(row->kind), title);
    else
      out += fmt::format("- **{}.** {}{}\n", position, title, kind_note(row->kind));
  }
  out += "\n";
  if (order.unranked.empty()) return;
  out += "### Not placed\n\nNever compared, so the ranking says nothing about them.\n\n";
  for (const store::Candidate* c : order.unranked)
    out += fmt::format("- {}\n", inline_form(c->title));
  out += "\n";
}

void summary_section(std::string& out, const kernel::RankingStats& s) {
  // Pipe tables need a header row, so an empty one is written.
  out += "## Decision summary\n\n| | |\n|---|---|\n";
  out += fmt::format("| Decisions made directly | {} |\n", s.direct_relations);
  out += fmt::format("| Relations inferred, never asked | {} |\n", s.inferred_relations);
  out += fmt::format("| Pairs unresolved | {} |\n", s.unresolved_pairs);
  out += fmt::format("| Comparisons skipped | {} |\n", s.skipped_pairs);
  out += fmt::format("| Choices superseded | {} |\n", s.superseded_events);
  out += fmt::format("| Contradictions | {} |\n", s.conflicts);
  if (s.retired_relations != 0)
    out += fmt::format("| Withdrawn as stale | {} |\n", s.retired_relations);
  out += "\n";
  if (s.inferred_relations != 0)
    out += fmt::format(
        "{} of these relations were never asked about directly. They follow by transitivity "
        "from choices that were.\n\n",
        s.inferred_relations);
  if (s.conflicts != 0)
    out += fmt::format(
        "**{} contradiction{} in the recorded choices.** These are kept rather than corrected. "
        "They usually mean the criteria shifted between comparisons.\n\n",
        s.conflicts, plural(s.conflicts));
  if (s.retired_relations != 0)
    out += fmt::format(
        "{} comparison{} withdrawn as stale, so this ranking is narrower than the full "
        "history.\n\n",
        s.retired_relations, s.retired_relations == 1 ? " was" : "s were");
}

void record_section(std::string& out, const DecisionRecord& r) {
  auto name = [&](std::string_view who) { return inline_form(named(who, r.owner)); };
  const JudgementCensus& census = r.census;
  out +=
      "## How this decision was reached\n\n"
      "This section records who judged the comparisons, what was inferred rather than asked, "
      "and where the result is still uncertain.\n\n";
  out += "### Who judged\n\n| | |\n|---|---|\n";
  out += fmt::format("| Direct comparisons | {} |\n", census.direct);
  out += fmt::format("| Judged by a person | {} |\n", census.by_person);
  out += fmt::format("| Judged by a model | {} |\n", census.by_model);
  out += fmt::format("| Inferred, never asked | {} |\n\n", census.inferred);
  if (census.inferred != 0)
    out +=
        "The inferred relations had no judge: they follow by transitivity from the direct "
        "comparisons and were never themselves asked (§32.2).\n\n";
  if (census.blind != 0)
    out += fmt::format(
        "{} of the direct comparisons {} made with the identities hidden, so the choice fell on "
        "the evidence rather than the name (§12).\n\n",
        census.blind, census.blind == 1 ? "was" : "were");
  if (!census.judges.empty()) {
    std::string judges;
    for (const JudgeTally& t : census.judges) {
      if (!judges.empty()) judges += ", ";
      judges += fmt::format("{}{}: {}", name(t.judge), t.model ? " (a model)" : "", t.count);
    }
    out += fmt::format("Directly judged by {}.\n\n", judges);
  }

  out += "### Comparison setup\n\n";
  const store::Counterbalancing& cb = r.counterbalancing;
  if (cb.counterbalanced == 0) {
    out +=
        "No comparison recorded which side each candidate was shown on, so this record says "
        "nothing about screen-side bias.\n\n";
  } else {
    out += cb.counterbalanced == 1
               ? std::string("Side placement was randomised for the comparison shown.")
               : fmt::format("Side placement was randomised for the {} comparisons shown.",
                             cb.counterbalanced);
    // The left-hand tally is given from 20 winners up; with 19 or fewer only the number of
    // comparisons is stated. The remark on an uneven split sits inside this test, so a small
    // sample does not draw it.
    if (cb.decided > 19) {
      out += fmt::format(" Of the {} that produced a winner, the candidate on the left won {}.",
                         cb.decided, cb.position_a_wins);
      if (uneven_split(cb.decided, cb.position_a_wins))
        out +=
            " That is further from an even split than a randomised layout would usually "
            "produce, worth weighing against how close those comparisons were.";
    }
    out += "\n\n";
  }

  if (!r.model_evidence.empty()) {
    out += "Each model judge's answer carries what it pulled before giving it (§18.6):\n\n";
    for (const ModelEvidence& m : r.model_evidence)
      out += fmt::format("- {}, {} vs {}: {}\n", name(m.judge), inline_form(m.left),
                         inline_form(m.right), inline_form(m.pulled));
    out += "\n";
  }

  const Gaps& gaps = r.gaps;
  out += "### What this does not settle\n\n";
  if (gaps.cyclic)
    out +=
        "The direct preferences contradict each other, so no order is reported above, and the "
        "ranking names this too (§10).\n\n";
  if (!gaps.inferred_pairs.empty()) {
    const auto n = gaps.inferred_pairs.size();
    out += fmt::format(
        "{} pair{} in the order {} their place by inference alone, never put to a judge "
        "directly. Each follows by transitivity from comparisons that were made, and a "
        "challenge to it is answered by that chain rather than by a comparison that happened "
        "(§32.2):\n\n",
        n, plural(n), n == 1 ? "holds" : "hold");
    for (const PairNames& p : gaps.inferred_pairs)
      out += fmt::format("- {} and {}\n", inline_form(p.left), inline_form(p.right));
    out += "\n";
  }
  // Denies each gap in turn, so the test must name all four. A new member of Gaps needs a place
  // here and in has_content, or the report could say nothing is unresolved while a gap remains.
  if (!gaps.cyclic && gaps.inferred_pairs.empty() && gaps.coverage.empty() && gaps.in_place.empty())
    out +=
        "Every pair in the order was compared directly, so none of it rests on inference. No "
        "comparison was answered after limited viewing of a side, and no judgement rested on "
        "a file opened outside Parimonde. Nothing above is left unresolved.\n\n";
  if (!gaps.coverage.empty()) {
    const auto n = gaps.coverage.size();
    out += fmt::format("{} comparison{} answered after limited viewing of one side:\n\n", n,
                       n == 1 ? " was" : "s were");
    for (const CoverageGap& g : gaps.coverage)
      out += fmt::format("- {} vs {}: {} of {} was viewed\n", inline_form(g.left),
                         inline_form(g.right), share(g.coverage), inline_form(g.side));
    out += "\n";
  }
  if (!gaps.in_place.empty()) {
    const auto n = gaps.in_place.size();
    out += fmt::format(
        "{} judgement{} rested on a file opened in the application that owns it, and that "
        "evidence Parimonde never held and cannot show here (§4.6):\n\n",
        n, plural(n));
    for (const InPlace& p : gaps.in_place) {
      if (p.duration_ms)
        out += fmt::format("- {} (open {})\n", inline_form(p.candidate), open_for(*p.duration_ms));
      else
        out += fmt::format("- {}\n", inline_form(p.candidate));
    }
    out += "\n";
  }
  if (!r.notes.empty()) {
    out += "### The judges' own words\n\n";
    // inline_form folds the note to one line. A line break kept inside it could carry the rest out
    // of the block quote.
    for (const PairNote& n : r.notes)
      out += fmt::format("> {}\n>\n> *{}, on {} vs {}*\n\n", inline_form(n.note), name(n.author),
                         inline_form(n.left), inline_form(n.right));
  }
}

// own holds only this candidate's citations, which markdown cuts out of the full list. An empty
// span is normal for a candidate with none.
void candidate_section(std::string& out, const store::Candidate& c, std::span<const Cited> own) {
  out += fmt::format("### {}\n\n", inline_form(c.title));
  if (c.subtitle && !c.subtitle->empty()) out += fmt::format("*{}*\n\n", inline_form(*c.subtitle));
  out += fmt::format("Stage: {}\n\n", store::display_name(c.status));
  if (!c.media.empty()) {
    out += "Files:\n\n";
    // Passing false leaves #, >, _ and ~ unescaped, so an underscore in a path is written as it
    // is.
    for (const store::MediaItem& m : c.media)
      out += fmt::format("- {} ({}{})\n", cell(portable_media_path(c.title, m.path), false),
                         kind_word(m.kind), m.missing ? ", missing" : "");
    out += "\n";
  }
  if (!c.attributes.empty()) {
    // All references are worked out before the first row, because one is enough to give the whole
    // table a third column and the header is written first.
    std::vector<std::optional<std::string>> refs;
    for (const auto& [key, value] : c.attributes) refs.push_back(reference(own, c.id, key, value));
    const bool wide =
        std::any_of(refs.begin(), refs.end(), [](const auto& r) { return r.has_value(); });
    out +=
        wide ? "| Field | Value | Read from |\n|---|---|---|\n" : "| Field | Value |\n|---|---|\n";
    for (std::size_t k = 0; k < c.attributes.size(); ++k) {
      const auto& [key, value] = c.attributes[k];
      out += fmt::format("| {} | {}{} |", cell(humanise(key), true), cell(words_of(value), true),
                         unverified(value) ? " *(unverified)*" : "");
      if (wide) out += fmt::format(" {} |", cell(refs[k].value_or(""), false));
      out += "\n";
    }
    out += "\n";
  }
  if (!c.notes.empty()) out += fmt::format("{}\n\n", literal(c.notes));
}

void sources_section(std::string& out, std::span<const Cited> cited) {
  out +=
      "## Sources\n\n"
      "One entry for every value read out of a document, in the order the candidates appear "
      "above. **The words in quotation marks are the document's own, and are what the "
      "citation covers.** The text around them is what the page says either side, printed so "
      "the quotation can be read in context rather than on its own: nothing outside the "
      "quotation marks is claimed as the value.\n\n";
  for (const Cited& c : cited) {
    out += fmt::format("**{}** \u00b7 {} \u00b7 {}\n\n", c.label,
                       escape_markdown(flatten(c.candidate->title), false),
                       escape_markdown(flatten(humanise(c.key)), false));
    const Passage parts = passage_parts(*c.provenance);
    const std::string_view quote = unicode::trim(parts.quote);
    // The parts are escaped one by one before the bold and quotation marks are added; escaping the
    // finished passage would turn the added asterisks into plain text.
    const std::string before = escape_markdown(flatten(parts.before), true);
    const std::string after = escape_markdown(flatten(parts.after), true);
    const std::string passage = quote.empty()
                                    ? before + after
                                    : fmt::format("{}**\u201c{}\u201d**{}", before,
                                                  escape_markdown(flatten(quote), true), after);
    out += fmt::format("> {}\n", unicode::trim(passage));
    std::string located;
    // The location describes the stored value, so it is left out when the user has overridden that
    // value; the passage above it still prints.
    if (!c.value->user_override && c.value->provenance)
      located = provenance_locator(*c.value->provenance, c.value->source_ref);
    if (located.empty())
      out += "\n";
    else
      out += fmt::format(">\n> *{}*\n\n", escape_markdown(flatten(located), false));
  }
}

}  // namespace

// Works byte by byte, which UTF-8 allows: the bytes of a multi-byte character never equal an ASCII
// one. With all set, a_b* becomes a\_b\*; without it, a_b\*, since the underscore is left alone.
std::string escape_markdown(std::string_view text, bool all) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const bool always =
        c == '*' || c == '<' || c == '[' || c == '\\' || c == ']' || c == '`' || c == '|';
    const bool extra = c == '#' || c == '>' || c == '_' || c == '~';
    if (always || (all && extra)) out += '\\';
    out += c;
  }
  return out;
}

namespace {
// Stops a character reference from forming: the text &lt; stays those four characters instead of
// turning into a less-than sign.
std::string escaped_ampersands(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&') out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

// Pipes are escaped whatever all says, so text cannot open a new column. Ampersands come last:
// escape_markdown doubles backslashes, so one put before & earlier would itself be escaped and
// leave the ampersand bare.
std::string cell(std::string_view text, bool all) {
  return escaped_ampersands(escape_markdown(unicode::joined_words(text), all));
}

// Escapes line by line, so that line breaks survive and marks that matter only at the start of a
// line can be caught. Blank lines inside the text are kept; one final line break is dropped, since
// start then equals the length and the loop stops.
std::string literal(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    // On the last line find gives npos, and min turns it into the text's length. start then lies
    // one past the end, which stops the loop.
    const auto end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // A CR goes only when an LF follows it; one at the very end of the text belongs to the line.
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    // Leading space goes first, both because four spaces would make a code block and because the
    // tests below look at the first character.
    std::string escaped = escaped_ampersands(escape_markdown(unicode::trim_start(line), true));
    // escape_markdown leaves these three alone. At the start of a line + and - open list items,
    // and - or = under a line of text makes it a heading.
    if (!escaped.empty() && (escaped[0] == '+' || escaped[0] == '-' || escaped[0] == '=')) {
      escaped.insert(0, 1, '\\');
    } else {
      // A number followed by a stop or bracket would open a numbered list: 12. Intro becomes 12\.
      // Intro. digits is 0 without a leading number and npos when the line is all digits or empty,
      // and neither is touched.
      const auto digits = escaped.find_first_not_of("0123456789");
      if (digits != 0 && digits != std::string::npos &&
          (escaped[digits] == '.' || escaped[digits] == ')'))
        escaped.insert(digits, 1, '\\');
    }
    if (!first) out += '\n';
    out += escaped;
    first = false;
  }
  return out;
}

std::string markdown(const ExportInput& input) {
  std::string out;
  const std::size_t n = input.candidates.size();
  out += fmt::format("# {}\n\n{} candidate{}", inline_form(input.name), n, plural(n));
  if (input.generated) out += fmt::format(" \u00b7 {}", *input.generated);
  out += fmt::format("\n\n> {}\n\n", status_sentence(input.ranking.status));

  const Ordered order = input.ordered();
  ranking_section(out, order);
  summary_section(out, input.ranking.stats);
  if (input.record && has_content(*input.record)) record_section(out, *input.record);

  std::vector<const store::Candidate*> listed;
  for (const auto& [row, c] : order.ranked) listed.push_back(c);
  listed.insert(listed.end(), order.unranked.begin(), order.unranked.end());
  // With no candidates the report ends here, without an empty Candidates heading.
  if (listed.empty()) return out;
  const std::vector<Cited> sources = cited(listed);
  out += "## Candidates\n\n";
  // A candidate's citations stand together in the list, in its own order.
  std::size_t at = 0;
  for (const store::Candidate* c : listed) {
    // The walk compares addresses and does not go back, so it needs sources in the order of
    // listed; otherwise citations would miss their candidates. For a candidate without citations
    // end stays equal to at, which gives an empty span.
    std::size_t end = at;
    while (end < sources.size() && sources[end].candidate == c) ++end;
    candidate_section(out, *c, std::span<const Cited>(sources).subspan(at, end - at));
    at = end;
  }
  if (!sources.empty()) sources_section(out, sources);
  return out;
}

}  // namespace parimonde::exporting

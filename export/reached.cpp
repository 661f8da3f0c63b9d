// The print page's section on how the decision was reached.
#include <fmt/format.h>

#include "export/print_page.hpp"
#include "export/unicode.hpp"

namespace parimonde::exporting {

namespace {

// A free text taken in words, escaped.
std::string words(std::string_view text) { return escape_html(unicode::joined_words(text)); }

// Zero takes the "s" as well, though the callers here pass the size of a list that is not empty.
std::string_view plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// Closes the detail box and the article that each card opens in its first string. A card that
// opens any further element must close it before this.
constexpr std::string_view kCardEnd = "</div></article>";

// Appends the card with the census counts. The four figures are printed as the census holds them,
// with no check that they add up, and the notes below appear only when there is something to say.
void who_judged(std::string& out, const DecisionRecord& r) {
  const JudgementCensus& c = r.census;
  out += fmt::format(
      "<article class=\"member reached-item\"><div class=\"detail\"><h3>Who judged</h3>"
      "<dl class=\"stats\"><dt>{}</dt><dd>direct comparisons</dd><dt>{}</dt><dd>by a person</dd>"
      "<dt>{}</dt><dd>by a model judge</dd><dt>{}</dt><dd>inferred, never asked</dd></dl>",
      c.direct, c.by_person, c.by_model, c.inferred);
  if (c.inferred != 0)
    out +=
        "<p class=\"reached-note\">The inferred relations had no judge: they follow by "
        "transitivity from the direct comparisons and were never themselves asked.</p>";
  // The verb follows the count: 1 gives "1 of the direct comparisons was made", 3 gives "3 of the
  // direct comparisons were made".
  if (c.blind != 0)
    out += fmt::format(
        "<p class=\"reached-note\">{} of the direct comparisons {} made with the identities "
        "hidden, so the choice fell on the evidence rather than the name.</p>",
        c.blind, c.blind == 1 ? "was" : "were");
  if (!c.judges.empty()) {
    std::string judges;
    for (const JudgeTally& t : c.judges) {
      if (!judges.empty()) judges += ", ";
      // The name is escaped here, piece by piece, so the joined list goes into the paragraph as it
      // is. Escaping it again would turn "&amp;" into "&amp;amp;".
      judges += fmt::format("{}{}: {}", escape_html(named(t.judge, r.owner)),
                            t.model ? " (a model)" : "", t.count);
    }
    out += fmt::format("<p class=\"reached-note\">Directly judged by {}.</p>", judges);
  }
  out += kCardEnd;
}

// Appends the card on side placement and on what the model judges looked at. The two parts are
// independent: the evidence list appears even when no comparison recorded its sides.
void setup(std::string& out, const DecisionRecord& r) {
  const store::Counterbalancing& cb = r.counterbalancing;
  out += "<article class=\"member reached-item\"><div class=\"detail\"><h3>Comparison setup</h3>";
  if (cb.counterbalanced == 0) {
    out +=
        "<p>No comparison recorded which side each candidate was shown on, so this record "
        "says nothing about screen-side bias.</p>";
  } else {
    // Either sentence opens a paragraph that stays open, so that the sentences on the split can
    // join it. It is closed after them, whether or not they were added.
    out += cb.counterbalanced == 1
               ? std::string("<p>Side placement was randomised for the comparison shown.")
               : fmt::format("<p>Side placement was randomised for the {} comparisons shown.",
                             cb.counterbalanced);
    // The split is given from 20 decided comparisons on. With 19 or fewer neither the count nor
    // the warning appears, however lopsided the result.
    if (cb.decided > 19) {
      out += fmt::format(" Of the {} that produced a winner, the candidate on the left won {}.",
                         cb.decided, cb.position_a_wins);
      if (uneven_split(cb.decided, cb.position_a_wins))
        out +=
            " That is further from an even split than a randomised layout would usually "
            "produce, worth weighing against how close those comparisons were.";
    }
    out += "</p>";
  }
  if (!r.model_evidence.empty()) {
    out += "<p>Each model judge's answer carries what it pulled before giving it:</p><ul>";
    for (const ModelEvidence& m : r.model_evidence)
      out += fmt::format("<li>{}, {} vs {}: {}</li>", escape_html(named(m.judge, r.owner)),
                         words(m.left), words(m.right), words(m.pulled));
    out += "</ul>";
  }
  out += kCardEnd;
}

// Appends the card of open points. Each kind of gap has its own block and several can appear
// together; the closing all-clear stands in for them only when there is none.
void unsettled(std::string& out, const Gaps& g) {
  out +=
      "<article class=\"member reached-item\"><div class=\"detail\"><h3>What this does not "
      "settle</h3>";
  if (g.cyclic)
    out +=
        "<p>The direct preferences contradict each other, so no order is reported above, and "
        "the ranking names this too.</p>";
  if (!g.inferred_pairs.empty()) {
    const auto n = g.inferred_pairs.size();
    // Noun and verb change together: 1 gives "1 pair in the order holds", 3 gives "3 pairs in the
    // order hold".
    out += fmt::format(
        "<p>{} pair{} in the order {} their place by inference alone, never put to a judge "
        "directly. Each follows by transitivity from comparisons that were made, and a challenge "
        "to it is answered by that chain rather than by a comparison that happened:</p><ul>",
        n, plural(n), n == 1 ? "holds" : "hold");
    for (const PairNames& p : g.inferred_pairs)
      out += fmt::format("<li>{} and {}</li>", words(p.left), words(p.right));
    out += "</ul>";
  }
  // Tests every kind of gap that this card reports. A new kind must be added to this condition
  // too, or the page would say that nothing is unresolved right beside the new gap.
  if (!g.cyclic && g.inferred_pairs.empty() && g.coverage.empty() && g.in_place.empty())
    out +=
        "<p>Every pair in the order was compared directly, so none of it rests on inference. "
        "No comparison was answered after limited viewing of a side, and no judgement rested "
        "on a file opened outside Parimonde. Nothing above is left unresolved.</p>";
  if (!g.coverage.empty()) {
    const auto n = g.coverage.size();
    // The ending carries the noun's plural and the verb in one piece: "1 comparison was answered",
    // "2 comparisons were answered".
    out += fmt::format("<p>{} comparison{} answered after limited viewing of one side:</p><ul>", n,
                       n == 1 ? " was" : "s were");
    for (const CoverageGap& c : g.coverage)
      out += fmt::format("<li>{} vs {}: {} of {} was viewed</li>", words(c.left), words(c.right),
                         share(c.coverage), words(c.side));
    out += "</ul>";
  }
  if (!g.in_place.empty()) {
    const auto n = g.in_place.size();
    out += fmt::format(
        "<p>{} judgement{} rested on a file opened in the application that owns it, and that "
        "evidence Parimonde never held and cannot show here:</p><ul>",
        n, plural(n));
    for (const InPlace& p : g.in_place) {
      // Asks whether a duration was recorded, not whether it is above zero: a recorded 0 still
      // gets its "(open …)", and only a missing one leaves the bracket out.
      if (p.duration_ms)
        out += fmt::format("<li>{} (open {})</li>", words(p.candidate), open_for(*p.duration_ms));
      else
        out += fmt::format("<li>{}</li>", words(p.candidate));
    }
    out += "</ul>";
  }
  out += kCardEnd;
}

}  // namespace

std::string reached_section(const DecisionRecord* record) {
  // The pointer is tested first because has_content needs a record to look at. Past this line the
  // three cards below are written whatever their counts are, so a record with notes alone still
  // shows a census of zeros.
  if (!record || !has_content(*record)) return {};
  const DecisionRecord& r = *record;
  std::string out =
      "<section class=\"reached\"><h2>How this decision was reached</h2><p class=\"lede\">This "
      "section records who judged the comparisons, what was inferred rather than asked, and where "
      "the result is still uncertain.</p>";
  // The order of the calls is the order on the page, as each one appends to the same string. The
  // section stays open until the notes have been added.
  who_judged(out, r);
  setup(out, r);
  unsettled(out, r.gaps);
  if (!r.notes.empty()) {
    out +=
        "<article class=\"member reached-item\"><div class=\"detail\"><h3>The judges' own "
        "words</h3>";
    // The escaping goes round the result of named, so it covers whichever name comes back, the
    // author's or the owner's.
    for (const PairNote& n : r.notes)
      out += fmt::format("<blockquote class=\"said\">{}<cite>{}, on {} vs {}</cite></blockquote>",
                         words(n.note), escape_html(named(n.author, r.owner)), words(n.left),
                         words(n.right));
    out += kCardEnd;
  }
  out += "</section>";
  return out;
}

}  // namespace parimonde::exporting

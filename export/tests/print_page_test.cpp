// The print page's escaping, its meta line, and the section on how the decision was
// reached for the records whose wording depends on counts.
#include "export/print_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::exporting {
namespace {

TEST(EscapeHtml, AmpersandFirstAndSingleQuotesLeftAlone) {
  // An ampersand already in the input is escaped again, so `&amp;` becomes `&amp;amp;`. Were `&`
  // replaced after `<`, the new `&lt;` would itself turn into `&amp;lt;`.
  EXPECT_EQ(escape_html("Tom & \"Jerry's\" <b>&amp;</b>"),
            "Tom &amp; &quot;Jerry's&quot; &lt;b&gt;&amp;amp;&lt;/b&gt;");
}

// Prints a whole page and cuts out the text of its meta paragraph, so the tests below see the
// count and date just as a reader would.
std::string meta_of(std::size_t candidates, std::optional<std::string_view> generated) {
  std::vector<store::Candidate> list(candidates);
  for (std::size_t k = 0; k < candidates; ++k) list[k].id = kernel::CandidateId(std::to_string(k));
  // The ranking is left empty, so the count must come from the candidates and not from the ranked
  // rows.
  kernel::Ranking ranking;
  const ExportInput input{
      .name = "n", .ranking = ranking, .candidates = list, .generated = generated};
  const std::string page = print_html(input);
  const auto at = page.find("<p class=\"meta\">");
  // The opening tag is 16 characters long, so the text starts 16 after `at` and its length is the
  // distance to the closing tag less the same 16.
  return page.substr(at + 16, page.find("</p>", at) - at - 16);
}

TEST(PrintHtml, CountsTheCandidatesAndShowsTheDateAsSent) {
  EXPECT_EQ(meta_of(0, std::nullopt), "0 candidates");
  EXPECT_EQ(meta_of(1, "2026-12-20"), "1 candidate &#183; 2026-12-20");
  EXPECT_EQ(meta_of(3, "2026-12-20"), "3 candidates &#183; 2026-12-20");
  // An empty date is not an absent one: the separator is still written, with nothing after it.
  EXPECT_EQ(meta_of(2, ""), "2 candidates &#183; ");
}

TEST(ReachedSection, ARecordOfOneNote) {
  // No record and an empty record both give no section at all, heading included.
  EXPECT_EQ(reached_section(nullptr), "");
  DecisionRecord r;
  EXPECT_EQ(reached_section(&r), "");
  // A single note is enough to bring out the full section with its zero counts. Runs of white
  // space collapse in the titles and the comment, while the judge's name keeps its spaces.
  r.notes.push_back({"Flat\n 3B", "Mill", "  Sam  Lee ", "too\n\ndark"});
  // The whole text is compared, so any change to the wording or markup has to be repeated here.
  EXPECT_EQ(
      reached_section(&r),
      "<section class=\"reached\"><h2>How this decision was reached</h2><p class=\"lede\">This "
      "section records who judged the comparisons, what was inferred rather than asked, and where "
      "the result is still uncertain.</p><article class=\"member reached-item\"><div "
      "class=\"detail\"><h3>Who judged</h3><dl class=\"stats\"><dt>0</dt><dd>direct "
      "comparisons</dd><dt>0</dt><dd>by a person</dd><dt>0</dt><dd>by a model judge</dd><dt>0</dt>"
      "<dd>inferred, never asked</dd></dl></div></article><article class=\"member "
      "reached-item\"><div class=\"detail\"><h3>Comparison setup</h3><p>No comparison recorded "
      "which side each candidate was shown on, so this record says nothing about screen-side "
      "bias.</p></div></article><article class=\"member reached-item\"><div "
      "class=\"detail\"><h3>What this does not settle</h3><p>Every pair in the order was compared "
      "directly, so none of it rests on inference. No comparison was answered after limited "
      "viewing of a side, and no judgement rested on a file opened outside Parimonde. Nothing "
      "above is left unresolved.</p></div></article><article class=\"member reached-item\"><div "
      "class=\"detail\"><h3>The judges' own words</h3><blockquote class=\"said\">too "
      "dark<cite>  Sam  Lee , on Flat 3B vs Mill</cite></blockquote></div></article></section>");
}

TEST(ReachedSection, SaysHowLongFilesStayedOpenAndWeighsTheSideSplit) {
  DecisionRecord r;
  // The times sit on either side of each change of unit. Parts of a unit are dropped, so 59999 ms
  // is 59s, and a negative time reads as brief.
  for (const auto ms : {999, 1000, 59999, 60000, -1})
    r.gaps.in_place.push_back({ms, fmt::format("c{}", ms)});
  // A file without a time is listed with no bracket after its name.
  r.gaps.in_place.push_back({std::nullopt, "untimed"});
  // 0.333 is rounded to 33%, and the negative share below is held at 0%.
  r.gaps.coverage.push_back({"a", "b", "b", 0.333});
  r.gaps.coverage.push_back({"a", "c", "c", -0.5});
  // The first judge has no name and so appears as the owner, Ann. The 3 and 2 add up to the 5
  // direct comparisons, and the last 1 is the one made with identities hidden.
  r.census = {{{"", 3, false}, {"m1", 2, true}}, 5, 0, 3, 2, 1};
  r.owner = "Ann";
  // 6 wins of 20 is exactly 30%, the edge at which the split already counts as uneven.
  r.counterbalancing = {20, 20, 6};
  const std::string text = reached_section(&r);
  for (const char* part :
       {"<li>c999 (open briefly)</li><li>c1000 (open about 1s)</li><li>c59999 (open about "
        "59s)</li><li>c60000 (open about 1m)</li><li>c-1 (open briefly)</li><li>untimed</li></ul>",
        "<li>a vs b: 33% of b was viewed</li><li>a vs c: 0% of c was viewed</li>",
        "Directly judged by Ann: 3, m1 (a model): 2.",
        "1 of the direct comparisons was made with the identities hidden",
        " Of the 20 that produced a winner, the candidate on the left won 6. That is further"}) {
    // Only fragments are looked for, so the rest of the wording may change without breaking this
    // test.
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // The reassurance given for a record with nothing open must not stand beside these gaps.
  EXPECT_EQ(text.find("Every pair in the order"), std::string::npos);
}

}  // namespace
}  // namespace parimonde::exporting

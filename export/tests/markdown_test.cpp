// The Markdown report's escaping, and the sentences of its account of how the decision
// was reached that depend on counts: the side split and how long a file stayed open.
#include "export/markdown.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::exporting {
namespace {

TEST(MarkdownEscaping, FreeTextNeitherFormatsNorBreaksTheReport) {
  // With false, the characters # _ > and ~ stay as they are; the next check passes true and has
  // all four escaped.
  EXPECT_EQ(escape_markdown("#_x*<a>[b]`c`|~\\&+-!()", false),
            "#_x\\*\\<a>\\[b\\]\\`c\\`\\|~\\\\&+-!()");
  EXPECT_EQ(escape_markdown("#_x>~", true), "\\#\\_x\\>\\~");
  // A cell must stay on one table line: the newline becomes a space, the outer blanks go and the
  // "|" is escaped. The ampersand is escaped under either flag, which escape_markdown with false
  // does not do.
  EXPECT_EQ(cell("  Rent | bills\nincluded ", true), "Rent \\| bills included");
  EXPECT_EQ(cell("Tom & Jerry_s", false), "Tom \\& Jerry_s");
  EXPECT_EQ(cell("Tom & Jerry_s", true), "Tom \\& Jerry\\_s");
  struct Case {
    std::string_view text, kept;
  };
  // Digits count as a list marker only with "." or ")" straight after them, so "1a." and "2026"
  // stay as they are. The case of several lines shows that each line start is treated anew, with
  // its indent dropped, "\r\n" turned into "\n", the blank line kept and the last newline removed.
  for (const Case& c : std::initializer_list<Case>{
           {"1. Flat", "1\\. Flat"},
           {"-40% deal", "\\-40% deal"},
           {"+ extra", "\\+ extra"},
           {"= sum", "\\= sum"},
           {"12) twelve", "12\\) twelve"},
           {"1a. no list", "1a. no list"},
           {"2026", "2026"},
           {"# Title & more", "\\# Title \\& more"},
           {"> quoted", "\\> quoted"},
           {"1. one\r\n  - two\n\n> three\n", "1\\. one\n\\- two\n\n\\> three"},
           {"", ""},
       }) {
    EXPECT_EQ(literal(c.text), c.kept) << c.text;
  }
}

// The report of a decision without candidates whose record holds only the given counts.
std::string report_with(const DecisionRecord& record) {
  // The input only points to the caller's record. That is enough, as the report comes back as a
  // string of its own before this function returns.
  kernel::Ranking ranking;
  const ExportInput input{.name = "n", .ranking = ranking, .candidates = {}, .record = &record};
  return markdown(input);
}

TEST(MarkdownRecord, TheSideSplitIsWeighedFromTwentyDecided) {
  const std::string kWarning = "That is further from an even split";
  struct Case {
    std::uint64_t decided, left_wins;
    bool split, warning;
  };
  // Half of 20 is 10: 6 and 14 lie four away and bring the warning, 7 and 13 lie three away and do
  // not. The last row is far more uneven, but with 19 decided even the split is left out.
  for (const Case& c : std::initializer_list<Case>{
           {20, 6, true, true},
           {20, 7, true, false},
           {20, 14, true, true},
           {20, 13, true, false},
           {19, 2, false, false},
       }) {
    DecisionRecord r;
    r.census.direct = 1;
    // One more comparison is shown than decided, 21 against 20, so a report that mixed up the two
    // counts would fail the checks below.
    r.counterbalancing = {c.decided + 1, c.decided, c.left_wins};
    const std::string text = report_with(r);
    EXPECT_NE(text.find(fmt::format("randomised for the {} comparisons shown.", c.decided + 1)),
              std::string::npos);
    const std::string split =
        fmt::format(" Of the {} that produced a winner, the candidate on the left won {}.",
                    c.decided, c.left_wins);
    EXPECT_EQ(text.find(split) != std::string::npos, c.split) << c.decided << " " << c.left_wins;
    EXPECT_EQ(text.find(kWarning) != std::string::npos, c.warning)
        << c.decided << " " << c.left_wins;
  }
}

TEST(MarkdownRecord, AFileOpenedInPlaceSaysRoughlyForHowLong) {
  DecisionRecord r;
  // The values sit on both sides of each change of unit. Durations are cut down, not rounded:
  // 59999 ms reads as 59s and only 60000 becomes 1m. A negative one reads like one under a second.
  for (const auto ms : {999, 1000, 59999, 60000, -5})
    r.gaps.in_place.push_back({ms, fmt::format("at {}", ms)});
  r.gaps.in_place.push_back({std::nullopt, "untimed"});
  const std::string text = report_with(r);
  // The count of 6 is the five timed files and the untimed one, which is listed without a bracket.
  EXPECT_NE(text.find("6 judgements rested on a file opened in the application that owns it, "
                      "and that evidence Parimonde never held and cannot show here (§4.6):\n\n"
                      "- at 999 (open briefly)\n- at 1000 (open about 1s)\n"
                      "- at 59999 (open about 59s)\n- at 60000 (open about 1m)\n"
                      "- at -5 (open briefly)\n- untimed\n\n"),
            std::string::npos)
      << text;
}

TEST(MarkdownRecord, ARecordOfOneNoteNamesTheOwner) {
  DecisionRecord r;
  // The author is a single space, and such a blank name stands for the owner. The note's line
  // break has to become a space, or its second line would fall outside the quotation.
  r.notes.push_back({"1. Flat", "Mill", " ", "kitchen\nis *small*"});
  std::string text = report_with(r);
  EXPECT_NE(text.find("### The judges' own words\n\n> kitchen is \\*small\\*\n>\n"
                      "> *the owner, on 1\\. Flat vs Mill*\n\n"),
            std::string::npos)
      << text;
  // Only the owner's name changes between the two reports, so "Ann" can have come from nowhere
  // else.
  r.owner = "Ann";
  EXPECT_NE(report_with(r).find("> *Ann, on 1\\. Flat vs Mill*"), std::string::npos);
  // Without content the section is left out.
  EXPECT_EQ(report_with(DecisionRecord{}).find("## How this decision"), std::string::npos);
}

}  // namespace
}  // namespace parimonde::exporting

/*
 * Checks how `preserve_pdf_headings` puts Markdown heading marks into the plain text of pages,
 * judging by the font sizes of the laid-out lines. Most tests build a `Doc`, which keeps layout
 * and text in step, and compare the first lines of the marked copy. The last ones write the two by
 * hand, so that they can disagree in count, line endings or number of pages. The rules underneath,
 * for what may be a heading, how lines are matched and how sizes are grouped, are also tested
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ingest/documents/pdf_headings.hpp"

namespace parimonde::ingest {
namespace {

// The size is stored multiplied by the character count, so a 10-character line at 14 pt carries
// 140 and 10. The count is in bytes, which makes Greek letters count twice, and it must be taken
// before `text` is moved from.
PdfLine line(std::string text, double size) {
  const auto chars = static_cast<std::uint64_t>(text.size());
  return {std::move(text), size * static_cast<double>(chars), chars};
}

// A page of body lines at 10 pt around the given extra lines, with its plain text.
struct Doc {
  std::vector<std::vector<PdfLine>> layout;
  std::vector<std::string> texts;
  // The given lines come first in both forms, then six body lines of 34 characters or more, enough
  // to make 10 pt the body size here. Page and line numbers keep each body line unique, so none
  // passes for a running header.
  void page(std::vector<PdfLine> lines) {
    std::string text;
    for (const auto& l : lines) text += l.text + "\n";
    for (int i = 0; i < 6; ++i) {
      auto body = "Body text line number " + std::to_string(layout.size()) + "." +
                  std::to_string(i) + " goes on.";
      text += body + "\n";
      lines.push_back(line(body, 10));
    }
    layout.push_back(std::move(lines));
    texts.push_back(std::move(text));
  }
  // Marks a copy, so `texts` stays as it was and can serve as the expected value when nothing
  // should change.
  std::vector<std::string> marked() {
    auto out = texts;
    preserve_pdf_headings(out, layout);
    return out;
  }
};

// Expects `text` to hold at least `n` newlines.
std::string first_lines(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

TEST(PdfHeadings, TitleSectionsAndSubsections) {
  Doc d;
  // 14 pt recurs and so becomes the second level; the single larger line above it is the title.
  d.page({line("The Title", 20), line("First Section", 14), line("Second Section", 14)});
  EXPECT_EQ(first_lines(d.marked()[0], 3), "# The Title\n## First Section\n## Second Section\n");

  Doc three;
  three.page(
      {line("Title", 18), line("One", 14), line("Two", 14), line("Sub a", 12), line("Sub b", 12)});
  EXPECT_EQ(first_lines(three.marked()[0], 5), "# Title\n## One\n## Two\n### Sub a\n### Sub b\n");
}

TEST(PdfHeadings, NoTitleOrNoRecurringSizeMarksNothing) {
  Doc untitled;
  // 14 pt recurs, but no larger line can be the title, so even the sections stay unmarked.
  untitled.page({line("First Section", 14), line("Second Section", 14)});
  EXPECT_EQ(untitled.marked(), untitled.texts);

  Doc lonely;  // 12 pt has one heading only: not a level
  lonely.page({line("Title", 20), line("A", 14), line("B", 14), line("Lonely", 12)});
  const auto out = lonely.marked()[0];
  EXPECT_EQ(first_lines(out, 4), "# Title\n## A\n## B\nLonely\n");
}

TEST(PdfHeadings, DeeperLevelsStopAtSix) {
  Doc d;
  std::vector<PdfLine> lines{line("Title", 30), line("T1", 20), line("T2", 20)};
  // With 20 pt at level two, 19, 18, 17 and 16 pt take levels three to six, and 15 pt, which would
  // be the seventh, shares the sixth.
  const double sizes[] = {19, 18, 17, 16, 15};
  for (double s : sizes) {
    lines.push_back(line("L" + std::to_string(int(s)) + "a", s));
    lines.push_back(line("L" + std::to_string(int(s)) + "b", s));
  }
  d.page(lines);
  EXPECT_EQ(first_lines(d.marked()[0], 13),
            "# Title\n## T1\n## T2\n### L19a\n### L19b\n#### L18a\n#### L18b\n##### L17a\n"
            "##### L17b\n###### L16a\n###### L16b\n###### L15a\n###### L15b\n");
}

TEST(PdfHeadings, RunningHeadersAreMarkedButNotCounted) {
  Doc d;
  // The 14 pt level rests on "Alpha", "Beta" and "Gamma". The repeated header does not help to
  // make it a level, yet gets its mark on both pages because it has that size.
  d.page({line("Report Header", 14), line("Title", 20), line("Alpha", 14), line("Beta", 14)});
  d.page({line("Report Header", 14), line("Gamma", 14)});
  const auto out = d.marked();
  EXPECT_EQ(first_lines(out[0], 4), "## Report Header\n# Title\n## Alpha\n## Beta\n");
  EXPECT_EQ(first_lines(out[1], 2), "## Report Header\n## Gamma\n");

  Doc big;  // a repeated line above the top class is the title at its first occurrence
  big.page({line("Big Header", 24), line("Alpha", 14), line("Beta", 14)});
  big.page({line("Big Header", 24)});
  const auto out2 = big.marked();
  EXPECT_EQ(first_lines(out2[0], 1), "# Big Header\n");
  EXPECT_EQ(first_lines(out2[1], 1), "Big Header\n");
}

TEST(PdfHeadings, HeadingLineTests) {
  struct Case {
    std::string text;
    double size;
    bool heading;
  };
  // With a 10 pt body the smallest heading size lies above 11.3 and no higher than 11.5. The pairs
  // below pin the other limits: 14 words pass and 15 fail, 120 characters pass and 121 fail. A
  // line without letters is no heading, and letters need not be Latin.
  const Case cases[] = {
      {"Fine heading", 11.5, true},
      {"Too small", 11.3, false},
      {"Ends in a colon:", 14, false},
      {"Ends in a stop.", 14, false},
      {"Ends in a comma,", 14, false},
      {"Ends in a semicolon;", 14, false},
      {"Is it a question?", 14, true},
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen", 14,
       true},
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen",
       14, false},
      {std::string(120, 'x'), 14, true},
      {std::string(121, 'x'), 14, false},
      {"2024 - 2025", 14, false},
      {"Ελληνικά", 14, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pdf_heading_line(line(c.text, c.size), 10), c.heading) << c.text;
  // A size that is not a number, in the line or the body, makes no heading.
  EXPECT_FALSE(pdf_heading_line(line("NaN", std::nan("")), 10));
  EXPECT_FALSE(pdf_heading_line(line("Body", 14), std::nan("")));
}

TEST(PdfHeadings, KeysAndSizeClasses) {
  // Keys ignore case and outer blanks and shrink inner runs of blanks to one space. Lower-casing
  // looks at the whole word: the last sigma takes its final form.
  EXPECT_EQ(pdf_line_key("  Hello \t  WORLD  "), "hello world");
  EXPECT_EQ(pdf_line_key("ΣΟΦΟΣ"), "σοφος");
  EXPECT_EQ(pdf_line_key("\xC4\xB0"), "i\xCC\x87");  // İ lower-cases to two code points
  // Classes are half points: 10 pt is 20, and 10.25 pt is 20.5, rounded to 21. Sizes too large for
  // the integer are held at its maximum.
  EXPECT_EQ(pdf_size_class(10), 20);
  EXPECT_EQ(pdf_size_class(10.25), 21);  // halves away from zero
  EXPECT_EQ(pdf_size_class(std::nan("")), 0);
  EXPECT_EQ(pdf_size_class(1e300), std::numeric_limits<std::int32_t>::max());
}

TEST(PdfHeadings, RepeatedTextOnAPageUsesOccurrencesWhenTheCountsAgree) {
  // "Summary" twice on one page at 14 and 12 pt, both levels.
  std::vector<std::vector<PdfLine>> layout{{line("Title", 20), line("Summary", 14),
                                            line("Other", 14), line("Summary", 12),
                                            line("Else", 12), line("More", 12)}};
  for (int i = 0; i < 20; ++i) layout[0].push_back(line("body line " + std::to_string(i), 10));
  // With duplicates the 14 pt class holds only "other": make it two keys.
  layout[0].push_back(line("Another", 14));

  // The text has "Summary" twice, as the layout does, so the first takes the level of the 14 pt
  // line and the second that of the 12 pt one.
  std::vector<std::string> agree{"Title\nSummary\nOther\nSummary\nElse\n"};
  preserve_pdf_headings(agree, layout);
  EXPECT_EQ(agree[0], "# Title\n## Summary\n## Other\n### Summary\n### Else\n");

  // One "Summary" against two in the layout cannot be paired by order; it gets the 14 pt level.
  // The carriage return is dropped from the marked line.
  std::vector<std::string> differ{"Title\nSummary\r\nOther\n"};
  preserve_pdf_headings(differ, layout);
  EXPECT_EQ(differ[0], "# Title\n## Summary\n## Other\n");
}

TEST(PdfHeadings, SampleWeightsAndMismatchedPages) {
  // A 500-character line at 14 pt weighs 200, so 250 characters at 10 pt outweigh it.
  std::vector<std::vector<PdfLine>> layout{{line(std::string(500, 'x'), 14), line("Zero", 0),
                                            line("NaN", std::nan("")), line("Title", 20),
                                            line("Aa", 14), line("Bb", 14)}};
  // If the long line counted in full, 14 pt would be the body size and "Aa" and "Bb" would not
  // stand out. The lines of zero and NaN size must not upset the result either.
  for (int i = 0; i < 5; ++i) layout[0].push_back(line(std::string(50, 'y'), 10));
  // The last line has no newline here, but the marked text ends with one.
  std::vector<std::string> pages{"Title\nAa\nBb"};
  preserve_pdf_headings(pages, layout);
  EXPECT_EQ(pages[0], "# Title\n## Aa\n## Bb\n");

  std::vector<std::string> two{"Title\n", "Aa\n"};
  preserve_pdf_headings(two, layout);  // one layout page for two texts
  EXPECT_EQ(two, (std::vector<std::string>{"Title\n", "Aa\n"}));

  // An empty page stays empty and gains no newline.
  std::vector<std::string> empty{""};
  std::vector<std::vector<PdfLine>> none{{}};
  preserve_pdf_headings(empty, none);
  EXPECT_EQ(empty[0], "");
}

}  // namespace
}  // namespace parimonde::ingest

/*
 * Pins down what the RTF reader writes for small inputs: body text, escapes and code pages,
 * dropped groups, heading marks, and the style levels behind those marks. The tables run from_rtf
 * on whole documents, while later tests call the helpers for group ends, control numbers and style
 * levels directly. One test feeds random style sheets to the one-pass reading and compares it with
 * a slower reading, built here, that scans each entry by itself.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ingest/documents/rtf.hpp"
#include "ingest/documents/rtf_tables.hpp"

namespace parimonde::ingest {
namespace {

// The output ends with a newline even when there is no text. A \par leaves a blank line and \line
// only breaks the line; two \par in a row still leave a single blank line, as in the third row.
TEST(Rtf, ReadsTheBody) {
  struct Case {
    std::string_view rtf;
    // A font's charset overrides the code page for the bytes after it: under charset 204 the byte
    // e0 is a Cyrillic letter. Charset 0 and a font missing from the table leave the document's
    // own page in force, which is why \f2 and \f9 both read as 1251 in the last code page row.
    std::string_view text;
  };
  const Case cases[] = {
      {R"({\rtf1 Hello})", "Hello\n"},
      {"Hello", "\n"},  // outside every group
      {R"({\rtf1 one\par two\line three\par\par four})", "one\n\ntwo\nthree\n\nfour\n"},
      {R"({\rtf1 A\cell B\cell\row C\tab D})", "A\tB\nC\tD\n"},
      {R"({\rtf1 \emdash\endash\lquote\rquote\ldblquote\rdblquote\bullet})",
       "\u2014\u2013\u2018\u2019\u201C\u201D\u2022\n"},
      {R"({\rtf1 a\\b\{c\}d\_e\~f})", "a\\b{c}d-e f\n"},
      {"{\\rtf1 one\\\ntwo}", "one\n\ntwo\n"},
      {"{\\rtf1 jo\r\nined}", "joined\n"},
      // Unicode escapes, their fallback text and surrogate pairs.
      {R"({\rtf1 a\u8212?b})", "a\u2014b\n"},
      {R"({\rtf1\uc0 a\u8212?b})", "a\u2014?b\n"},
      {R"({\rtf1\uc2 \u8212xyz})", "\u2014z\n"},
      {R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600\n"},
      {R"({\rtf1\uc0 \u-10179\u-8704})", "\U0001F600\n"},
      {R"({\rtf1 \u-8704?x})", "x\n"},  // a lone low half writes nothing
      {R"({\rtf1 \u70000?})", "\uFFFD\n"},
      {R"({\rtf1 {\u8212}?})", "\u2014?\n"},  // the group's end ends the pending skip
      // Code pages.
      {R"({\rtf1 caf\'e9})", "caf\u00E9\n"},
      {R"({\rtf1\ansi\ansicpg1251 \'e0\'e1})", "\u0430\u0431\n"},
      {R"({\rtf1\ansicpg932 \'e9})", "\uFFFD\n"},
      {R"({\rtf1\ansicpg1252 \'81\'80})", "\uFFFD\u20AC\n"},
      {R"({\rtf1\mac \'8e})", "\u00E9\n"},
      {R"({\rtf1 \'4})", "\n"},  // truncated
      {R"({\rtf1 \'zz!})", "!\n"},
      {R"({\rtf1{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Cyr;}}\f1 \'e0\f0 \'e9})",
       "\u0430\u00E9\n"},
      {R"({\rtf1\ansicpg1251{\fonttbl{\f2\fcharset0 X;}}\f2 \'e0\f9 \'e1})", "\u0430\u0431\n"},
      // Dropped destinations, and what is read where it stands.
      {R"({\rtf1{\*\generator Word;}{\*\unknown hidden}{\pict 89504e47}{\info{\title T}}seen})",
       "seen\n"},
      {R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link text}}})", "link text\n"},
      {R"({\rtf1 a{\footnote note}b})", "anoteb\n"},
      // Binary runs are taken out before anything else looks at the bytes.
      {"{\\rtf1 before{\\*\\blob\\bin5 }{\\\\x}after}", "beforeafter\n"},
      {"{\\rtf1 before\\bin5 }}}}}after}", "beforeafter\n"},
      {"{\\rtf1 a\\binx b}", "ab\n"},
      // Unbalanced braces are absorbed.
      {R"({\rtf1 a}}{b})", "ab\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_rtf(c.rtf), c.text) << c.rtf;
}

// Heading 1 gives two marks, because a single one belongs to the title. Outline levels count from
// 0, so level 0 also gives two marks and level 2 gives four, while level 9 is body text and gives
// none.
TEST(Rtf, MarksHeadingsFromStylesAndOutlineLevels) {
  // Style 16 has a level only through its outline level, as its name is no heading name. Styles 0
  // and 17 are declared but must give none.
  const std::string sheet =
      R"({\stylesheet{\s0 Normal;}{\s1 heading 1;}{\s2\sbasedon0 Heading 2;}{\s15 Title;})"
      R"({\s16\outlinelevel0 Chapter;}{\s17\outlinelevel9 Body;}})";
  struct Case {
    std::string_view body;
    std::string_view text;
  };
  const Case cases[] = {
      {R"(\pard\s2 Intro\par\pard\s0 Body\par)", "### Intro\n\nBody\n"},
      {R"(\s1 One\par)", "## One\n"},
      {R"(\s15 Name\par)", "# Name\n"},
      {R"(\s16 Part\par)", "## Part\n"},
      {R"(\s17 Plain\par)", "Plain\n"},
      {R"(\s99 Unknown\par)", "Unknown\n"},
      {R"(\outlinelevel2 Deep\par)", "#### Deep\n"},
      {R"(\outlinelevel9 Flat\par)", "Flat\n"},
      // Spaces after a break stay, and the marks come before the first visible character.
      {R"(A\par\s1   Head\par)", "A\n\n  ## Head\n"},
      // Marks are written once, at the line's first visible character, in the state of then.
      {R"(\s1 {\s0 x}y\par)", "xy\n"},
      {R"({\s1 x}y\par)", "## xy\n"},
  };
  for (const auto& c : cases) {
    // The sheet's opening brace ends the control word \rtf1, so no space is needed between them.
    const std::string rtf = "{\\rtf1" + sheet + std::string(c.body) + "}";
    EXPECT_EQ(from_rtf(rtf), c.text) << c.body;
  }
}

// Groups too deep to have their state saved must still be counted. Otherwise their closing braces
// would end the outer group early, and the text after them would stand outside it.
TEST(Rtf, DeepNestingIsFollowedWithoutSavingState) {
  const std::string rtf =
      "{\\rtf1 " + std::string(3000, '{') + "deep" + std::string(3000, '}') + " end}";
  EXPECT_EQ(from_rtf(rtf), "deep end\n");
}

TEST(Rtf, GroupEndAndControlNumber) {
  // The result is the index just past the matching brace: the group in {a{b}c}d takes bytes 0 to
  // 6, so 7 is where d stands. An escaped brace does not count.
  EXPECT_EQ(rtf_group_end("{a{b}c}d", 0), 7u);
  EXPECT_EQ(rtf_group_end("x{a\\}b}", 1), 7u);
  EXPECT_EQ(rtf_group_end("{a{b}", 0), std::nullopt);
  EXPECT_EQ(rtf_group_end("a}{", 0), std::nullopt);
  // The whole control word has to match, so \sbasedon0 is passed over and the 12 of \s12 is found.
  // A number with something stuck to it, or too large, gives no result instead of a part of it.
  EXPECT_EQ(rtf_control_number("\\sbasedon0\\s12 x", "s"), 12);
  EXPECT_EQ(rtf_control_number("\\s-3", "s"), -3);
  EXPECT_EQ(rtf_control_number("\\s1-2", "s"), std::nullopt);
  EXPECT_EQ(rtf_control_number("\\s99999999999", "s"), std::nullopt);
  EXPECT_EQ(rtf_control_number("\\sa\\sb", "s"), std::nullopt);
}

// The rule of each style entry written out directly, one scan per entry: the measure the
// one-pass reading must agree with.
StyleLevels levels_by_entry(std::string_view sheet) {
  // Lowers ASCII letters only and leaves other bytes alone.
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  StyleLevels levels;
  bool escaped = false;
  // The bounds leave out the sheet's own braces. The scan goes on inside an entry instead of
  // jumping to its end, so nested styles are found as entries too.
  for (std::size_t i = 1; i + 1 < sheet.size(); ++i) {
    // The byte after a backslash is passed over, so an escaped brace cannot open an entry.
    if (escaped) {
      escaped = false;
      continue;
    }
    if (sheet[i] == '\\') escaped = true;
    // This also matches groups that open with a longer word such as \sbasedon. They are dropped
    // below unless an \s number stands further in.
    if (sheet.substr(i, 3) != "{\\s") continue;
    const auto end = rtf_group_end(sheet, i);
    if (!end) break;
    const std::string entry(sheet.substr(i, *end - i));
    const auto number = rtf_control_number(entry, "s");
    if (!number) continue;
    const std::string low = lower(entry);
    std::optional<std::int64_t> level;
    // The order of the branches ranks the signs: a title name beats an outline level, which beats
    // a heading name.
    if (low.find(" title;") != std::string::npos || low.ends_with("title;}")) {
      level = 1;
    } else if (const auto n = rtf_control_number(low, "outlinelevel")) {
      // Outline level 0 becomes 2 and 8 becomes 10. A 9 sets no level, yet it still keeps the
      // heading name from being looked at.
      if (*n <= 8) level = *n + 2;
    } else {
      // The lowest number wins: an entry holding both heading 2 and heading 4 gets level 3.
      for (int n = 1; n <= 5 && !level; ++n) {
        if (low.find("heading " + std::to_string(n) + ";") != std::string::npos) level = n + 1;
      }
    }
    // A later entry with the same number replaces the earlier one, but an entry without a level
    // leaves it standing.
    if (level) levels[*number] = *level;
  }
  return levels;
}

TEST(Rtf, StyleSheetInOnePassAgreesWithEachEntryReadAlone) {
  // The seed is fixed, so a failing sheet comes up again on the next run.
  std::mt19937 random(31);
  // Repeated pieces come up more often. Joined at random, the pieces form words such as
  // \outlinelevel9 and \s-1, as well as near misses.
  const std::string_view pieces[] = {"{\\s",
                                     "{\\s",
                                     "{",
                                     "}",
                                     "}",
                                     "1",
                                     "2",
                                     "-",
                                     " title;",
                                     "title;}",
                                     "heading 2;",
                                     "heading 4;",
                                     "\\outlinelevel",
                                     "9",
                                     " ",
                                     "\\\\",
                                     "\\{",
                                     "x",
                                     "\\s",
                                     "\\sbasedon"};
  for (int round = 0; round < 2000; ++round) {
    std::string sheet = "{\\stylesheet";
    // Counts the groups still open. A closing piece is left out at zero, where it would end the
    // sheet early, and the rest are closed after the loop, so each sheet is balanced.
    int open = 0;
    const int length = 1 + static_cast<int>(random() % 60);
    for (int k = 0; k < length; ++k) {
      const auto piece = pieces[random() % std::size(pieces)];
      if (piece == "}" || piece == "title;}") {
        if (open == 0) continue;
        --open;
      } else if (piece.starts_with('{')) {
        ++open;
      }
      sheet += piece;
    }
    sheet += std::string(static_cast<std::size_t>(open), '}') + "}";
    ASSERT_EQ(rtf_style_levels(sheet), levels_by_entry(sheet)) << sheet;
  }
}

TEST(Rtf, NestedStylesReadTheirInnerText) {
  // Each style's text holds the styles nested in it, as its group does.
  const std::string sheet = R"({\stylesheet{\s1 Normal;{\s2 heading 1;}}{\s3{\s4 Title;}}})";
  // Styles 1 and 3 have no level by their own names and take it from the style inside them.
  const StyleLevels want = {{1, 2}, {2, 2}, {3, 1}, {4, 1}};
  EXPECT_EQ(rtf_style_levels(sheet), want);
  // Many alike styles nested in each other, then one that differs at the bottom.
  std::string deep = "{\\stylesheet";
  // At this depth, scanning each entry to its end would take time that grows with the square of
  // the depth, and a call per level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) deep += "{\\s7 x";
  deep += "{\\s8 heading 3;}";
  deep += std::string(100000, '}') + "}";
  // Heading 3 gives level 4, and style 7 gets it as well because its groups enclose that entry.
  const StyleLevels deep_want = {{7, 4}, {8, 4}};
  EXPECT_EQ(rtf_style_levels(deep), deep_want);
}

}  // namespace
}  // namespace parimonde::ingest

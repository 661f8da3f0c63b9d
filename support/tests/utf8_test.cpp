// What a sentence quotes of a long text or path: whole characters only, then an ellipsis.
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace parimonde::support {
namespace {

TEST(Shortened, KeepsAShortTextAndCutsALongOneBetweenCharacters) {
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\u00e9";  // 80 bytes, two a character
  struct Case {
    std::string given, quoted;
  };
  const Case cases[] = {
      {"", ""},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::string(64, 'a') + "…"},
      {accents, accents.substr(0, 64) + "…"},
      {"x" + accents, "x" + accents.substr(0, 62) + "…"},  // the 33rd accent would split
  };
  for (const auto& c : cases) EXPECT_EQ(shortened(c.given), c.quoted) << c.given;
}

// A path the system could open is quoted whole, however long; a longer one names nothing.
TEST(Shortened, QuotesAPathWholeWhileTheSystemCouldTakeIt) {
  const std::string longest = "/" + std::string(PATH_MAX - 2, 'd');
  std::string replaced = "/";  // what a sentence keeps of a megabyte of bytes that are not UTF-8
  for (int i = 0; i < 21; ++i) replaced += "\xEF\xBF\xBD";
  struct Case {
    std::string given, quoted;
  };
  const Case cases[] = {
      {"/home/a/" + std::string(100, 'p'), "/home/a/" + std::string(100, 'p')},
      {"/tmp/a\xFF", "/tmp/a\xEF\xBF\xBD"},
      {longest, longest},
      {longest + "d", "/" + std::string(63, 'd') + "…"},
      {"/" + std::string(1 << 20, '\xFF'), replaced + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_path(c.given), c.quoted) << c.given.substr(0, 80);
}

TEST(Utf8, LossyTextReplacesEachBrokenSequence) {
  EXPECT_EQ(lossy_text(std::string_view("a\xFF"
                                        "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_text(std::string_view("stra\xC3\x9F"
                                        "e")),
            "stra\xC3\x9F"
            "e");
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));  // a lone surrogate
  EXPECT_TRUE(valid_utf8(""));
}

}  // namespace
}  // namespace parimonde::support

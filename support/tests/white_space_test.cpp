// Trimming and blankness by the White_Space property, malformed bytes kept as text;
// control characters count as blank too.
#include <gtest/gtest.h>

#include "support/white_space.hpp"

namespace parimonde::support {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAndKeepsEverythingElse) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"\u00a0\u2003x y\u3000\r", "x y"},
      {"\u200bx", "\u200bx"},  // a zero-width space is not White_Space
      {" \xff ", "\xff"},      // a malformed byte is text
      {"caf\u00e9 ", "caf\u00e9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white(c.text), c.trimmed) << c.text;
    EXPECT_EQ(blank(c.text), c.trimmed.empty()) << c.text;
  }
}

TEST(WhiteSpace, ControlCharactersAloneAreBlank) {
  using namespace std::string_view_literals;
  EXPECT_TRUE(blank("\0"sv));
  EXPECT_TRUE(blank("\0 \x07\x7f\u0085\u009f\t"sv));
  EXPECT_FALSE(blank("\0x"sv));
  EXPECT_FALSE(blank("\0\xff"sv));
}

}  // namespace
}  // namespace parimonde::support

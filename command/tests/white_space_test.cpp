// Trimming and blankness by the White_Space property, malformed bytes kept as text.
#include <gtest/gtest.h>

#include "command/white_space.hpp"

namespace parimonde::command {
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

}  // namespace
}  // namespace parimonde::command

// What a sentence quotes of a long text: whole characters only, then an ellipsis.
#include "support/utf8.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace parimonde::support

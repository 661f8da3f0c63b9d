#include "apps/desktop/shell/held_answers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace parimonde::desktop::shell {
namespace {

std::string text_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data, size);
  g_bytes_unref(bytes);
  return out;
}

// An answer is read once, by its own token only; a token nobody holds and one already
// read answer nothing, and replacing the page drops what it never read.
TEST(HeldAnswers, AreReadOnceByTheirOwnToken) {
  const std::string large(kScriptedAnswerLimit + 1, 'x');
  const std::string a = hold_answer(large);
  const std::string b = hold_answer(R"({"b":1})");
  EXPECT_NE(a, b);
  EXPECT_EQ(take_answer("not-a-token"), nullptr);
  EXPECT_EQ(text_of(take_answer(b)), R"({"b":1})");
  EXPECT_EQ(take_answer(b), nullptr);
  EXPECT_EQ(text_of(take_answer(a)), large);

  const std::string c = hold_answer("{}");
  drop_held_answers();
  EXPECT_EQ(take_answer(c), nullptr);
}

}  // namespace
}  // namespace parimonde::desktop::shell

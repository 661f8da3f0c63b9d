/*
 * Exercises TRY with two small error types, one of which can be built only explicitly from the
 * other. Two helpers fail on request, and steps chains them, so the tests see the value unwrapped,
 * the first error converted and the later step skipped.
 */
#include "support/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace parimonde::support {
namespace {

struct Narrow {
  std::string text;
};
// Made only explicitly from a Narrow, as the command layer's error from a sentence.
struct Wide {
  explicit Wide(Narrow n) : text("wide: " + n.text) {}
  std::string text;
};

Result<std::unique_ptr<int>, Narrow> make(int calls[], bool ok) {
  ++calls[0];
  if (!ok) return std::unexpected(Narrow{"no box"});
  return std::make_unique<int>(7);
}
Result<void, Narrow> check(bool ok) {
  if (!ok) return std::unexpected(Narrow{"check failed"});
  return {};
}

Result<int, Wide> steps(int calls[], bool make_ok, bool check_ok) {
  // The value is moved out of the result, as a unique_ptr cannot be copied.
  std::unique_ptr<int> box = TRY(make(calls, make_ok));
  TRY(check(check_ok));
  return *box + 1;
}

TEST(Try, PassesTheValueOnOrReturnsTheFirstErrorMadeIntoTheCallersType) {
  int calls[1] = {0};
  auto whole = steps(calls, true, true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, 8);
  EXPECT_EQ(calls[0], 1) << "the argument is evaluated once";
  const auto failed = [&](bool make_ok, bool check_ok) {
    auto r = steps(calls, make_ok, check_ok);
    return r ? std::string("ok") : r.error().text;
  };
  EXPECT_EQ(failed(false, true), "wide: no box");
  EXPECT_EQ(failed(true, false), "wide: check failed");
  // Both steps would fail, but the first returns before check is called.
  EXPECT_EQ(failed(false, false), "wide: no box");
}

}  // namespace
}  // namespace parimonde::support

#include "apps/desktop/core/window_size.hpp"

#include <gtest/gtest.h>

namespace parimonde::desktop {
namespace {

TEST(WindowSize, FollowsTheWorkAreaWithinTheConfiguredBounds) {
  struct Case {
    double width, height, scale;
    WindowSizing expected;
  };
  const Case cases[] = {
      {1366, 768, 1, {{1200, 720}, {1366, 768}}},
      {2560, 1440, 1, {{1200, 720}, {1920, 1200}}},
      {3840, 2160, 2, {{1200, 720}, {1920, 1080}}},
      // Smaller than the minimum: the minimum and the size both become the work area.
      {1024, 600, 1, {{1024, 600}, {1024, 600}}},
      // Physical 2048 x 1200 at scale 2 is 1024 x 600 logical.
      {2048, 1200, 2, {{1024, 600}, {1024, 600}}},
      // Fractional scale keeps fractional logical pixels.
      {1920, 1080, 1.5, {{1200, 720}, {1280, 720}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
    EXPECT_EQ(size_for_work_area(logical_work_area(c.width, c.height, c.scale)), c.expected);
  }
}

TEST(WindowSize, AScaleThatIsNotPositiveCountsAsOne) {
  EXPECT_EQ(logical_work_area(1366, 768, 0), (Size{1366, 768}));
}

}  // namespace
}  // namespace parimonde::desktop

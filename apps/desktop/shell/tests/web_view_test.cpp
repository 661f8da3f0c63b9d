#include "apps/desktop/shell/web_view.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::shell {
namespace {

// Only a render node lets the GPU draw; a card node alone (a display without one) or
// anything else does not.
TEST(RenderNode, IsFoundOnlyWhereTheDevicesFolderHoldsOne) {
  struct Case {
    std::vector<std::string> devices;
    bool found;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"card0"}, false},
      {{"card0", "by-path"}, false},
      {{"card0", "renderD128"}, true},
      {{"renderD129"}, true},
  };
  for (const Case& c : cases) {
    support::testing::TempFolder folder;
    for (const std::string& d : c.devices) std::ofstream(folder / d);
    EXPECT_EQ(has_render_node(folder.path()), c.found) << c.devices.size();
  }
  support::testing::TempFolder folder;
  EXPECT_FALSE(has_render_node(folder / "missing"));
}

}  // namespace
}  // namespace parimonde::desktop::shell

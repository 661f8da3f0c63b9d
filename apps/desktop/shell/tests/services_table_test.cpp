// The window's service rows against the page's services client.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "apps/desktop/shell/services.hpp"

namespace parimonde::desktop::shell {
namespace {

TEST(WindowServices, AreTheServicesThePageCallsAndRunOnTheWindow) {
  std::ifstream in(std::string(PARIMONDE_SOURCE_DIR) + "/apps/desktop/web/src/shell.ts");
  ASSERT_TRUE(in);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Captures a name only where a double-quoted literal directly follows the bracket:
  // service("open_dialog" gives open_dialog.
  const std::regex pattern(R"re(service\("([a-z_]+)")re");
  std::set<std::string> called;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    called.insert((*it)[1]);

  // A null window is enough here, as the rows are listed and none is run.
  const commands::Table table = window_services(nullptr);
  EXPECT_EQ(table.channel(), commands::Channel::Service);
  std::set<std::string> rows;
  for (const auto& row : table.list()) {
    EXPECT_EQ(row.runs, commands::Runs::Window) << row.name;
    rows.insert(std::string(row.name));
  }
  // Equality works both ways: a call without a row fails, and so does a row the page does not
  // call.
  EXPECT_EQ(rows, called);
  // Two empty sets would also be equal; the fixed count rules that out.
  EXPECT_EQ(rows.size(), 7u);
}

}  // namespace
}  // namespace parimonde::desktop::shell

// The shipped table against the page's command client: every command the page calls is a
// row of it, on the command road.
#include "apps/desktop/commands/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace parimonde::desktop::commands {
namespace {

// The names a TypeScript source passes as a literal to `call(` (e.g. invoke<T>("name")).
std::set<std::string> literal_calls(const std::string& file, const std::string& call) {
  std::ifstream in(std::string(PARIMONDE_SOURCE_DIR) + "/" + file);
  EXPECT_TRUE(in) << file;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::regex pattern(call + R"re((?:<[^(]*>)?\("([a-z_]+)")re");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    out.insert((*it)[1]);
  return out;
}

TEST(ShippedTable, HoldsEveryCommandThePagesClientCalls) {
  std::set<std::string> rows;
  for (const auto& row : shipped_table().list()) {
    EXPECT_NE(row.runs, Runs::Window) << row.name << " is a command, not a service";
    rows.insert(row.name);
  }
  const auto called = literal_calls("apps/desktop/web/src/client.ts", "invoke");
  EXPECT_FALSE(called.empty());
  for (const std::string& name : called) EXPECT_TRUE(rows.contains(name)) << name;
}

TEST(ShippedTable, ListsNamesInByteOrderWithWhereEachRuns) {
  const auto listed = shipped_table().list();
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  EXPECT_NE(std::find(listed.begin(), listed.end(), Table::Listed{"this_instance", Runs::Sync}),
            listed.end());
  EXPECT_EQ(runs_name(Runs::Async), "async");
}

}  // namespace
}  // namespace parimonde::desktop::commands

// The shipped table against the page's command client: every command the client calls is
// a row of it, on the command road, and sends exactly the keys the row reads (each key it
// sends is one the row knows, and no required key is left out).
#include "apps/desktop/commands/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace parimonde::desktop::commands {
namespace {

struct Called {
  std::string file;
  std::string command;
  std::vector<std::string> keys;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys of the object literal that starts at text[at] ('{'): the name before a ':' at
// the literal's own depth, or a shorthand name. Nested values are skipped.
std::vector<std::string> literal_keys(const std::string& text, std::size_t at) {
  std::vector<std::string> keys;
  std::string piece;
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '(' || c == '[') {
      if (depth++ == 0) continue;
    } else if (c == '}' || c == ')' || c == ']') {
      if (--depth == 0) {
        keys.push_back(piece);
        break;
      }
    } else if (c == ',' && depth == 1) {
      keys.push_back(piece);
      piece.clear();
      continue;
    }
    if (depth == 1) piece += c;
  }
  std::vector<std::string> out;
  for (std::string k : keys) {
    if (auto colon = k.find(':'); colon != std::string::npos) k.resize(colon);
    k.erase(std::remove_if(k.begin(), k.end(), [](unsigned char ch) { return std::isspace(ch); }),
            k.end());
    if (!k.empty()) out.push_back(k);
  }
  return out;
}

// Every `invoke<T>("name", { keys })` of the client's files.
std::vector<Called> client_calls() {
  const std::filesystem::path folder =
      std::filesystem::path(PARIMONDE_SOURCE_DIR) / "apps/desktop/web/src/client";
  const std::regex call(R"re(invoke(?:<[^(]*>)?\("([a-z_]+)"\s*(,\s*\{|\)))re");
  std::vector<Called> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Functions of commands whose rows have not landed yet live apart until they do.
    if (entry.path().extension() != ".ts" || name == "awaiting.ts" ||
        name.find(".test.") != std::string::npos)
      continue;
    const std::string text = read_file(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      Called c{name, (*it)[1], {}};
      if ((*it)[2].str() != ")")
        c.keys = literal_keys(text, static_cast<std::size_t>(it->position(2) + it->length(2) - 1));
      out.push_back(std::move(c));
    }
  }
  return out;
}

TEST(ShippedTable, HoldsEveryCommandThePagesClientCallsWithTheKeysItReads) {
  const Table table = shipped_table();
  const auto calls = client_calls();
  ASSERT_GE(calls.size(), 10u);
  for (const Called& c : calls) {
    SCOPED_TRACE(c.file + ": " + c.command);
    const Row* row = table.find(c.command);
    ASSERT_NE(row, nullptr) << "no row for the command";
    EXPECT_NE(row->runs, Runs::Window) << "a service, not a command";
    if (!row->keys_known) continue;
    std::set<std::string> known;
    for (const Key& k : row->keys) known.insert(k.name);
    for (const std::string& sent : c.keys) EXPECT_TRUE(known.contains(sent)) << "sends " << sent;
    for (const Key& k : row->keys) {
      if (!k.required) continue;
      EXPECT_NE(std::find(c.keys.begin(), c.keys.end(), k.name), c.keys.end())
          << "leaves out " << k.name;
    }
  }
}

TEST(ShippedTable, ReadsTheKeysOfAnObjectLiteral) {
  const std::string text =
      R"({ decision: forDecision, path, plan: { a: 1, b: [2, 3] }, ocrImages })";
  EXPECT_EQ(literal_keys(text, 0),
            (std::vector<std::string>{"decision", "path", "plan", "ocrImages"}));
  EXPECT_EQ(literal_keys("{ decision: open() }", 0), std::vector<std::string>{"decision"});
}

TEST(ShippedTable, ListsNamesInByteOrderWithWhereEachRunsAndTheKeysEachReads) {
  const Table table = shipped_table();
  const auto listed = table.list();
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  EXPECT_NE(std::find(listed.begin(), listed.end(), Table::Listed{"this_instance", Runs::Sync}),
            listed.end());
  EXPECT_EQ(runs_name(Runs::Async), "async");
  const Row* naming = table.find("name_this_instance");
  ASSERT_NE(naming, nullptr);
  EXPECT_TRUE(naming->keys_known);
  EXPECT_EQ(naming->keys, (std::vector<Key>{{"name", true}}));
}

}  // namespace
}  // namespace parimonde::desktop::commands

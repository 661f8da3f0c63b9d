// The shipped table as the page's client is generated from it: every row declares its
// keys and its answer, every named shape a row or an event uses is defined once, and the
// schema prints each row with the shapes of its keys.
#include "apps/desktop/commands/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of `Key`.
// That is why the unnamed namespace is closed before it and opened again after it.
void PrintTo(const Key& k, std::ostream* out) {
  json::Writer w;
  k.shape.write(w);
  *out << k.name << (k.required ? " (required) " : " (optional) ") << w.take();
}

namespace {

// Every name a shape refers to.
void names_in(const shape::Shape& s, std::set<std::string>& out) {
  // A named shape adds its name and is not followed to its definition, so shapes that refer to
  // each other cannot make this loop. The caller has to walk the definitions as well.
  if (s.kind() == shape::Shape::Kind::Named) out.insert(s.name());
  for (const shape::Shape& item : s.items()) names_in(item, out);
  for (const shape::Member& m : s.members()) names_in(*m.shape, out);
}

TEST(ShippedTable, DeclaresEveryRowsKeysAndEachShapeItNamesOnce) {
  const Table table = shipped_table();
  std::set<std::string> defined;
  // `insert` returns false in `second` when the name is already there, which is how a double
  // definition shows.
  for (const shape::Definition& d : shape::named_shapes())
    EXPECT_TRUE(defined.insert(d.name).second) << d.name << " is defined twice";
  std::set<std::string> used;
  for (const Table::Listed& listed : table.list()) {
    SCOPED_TRACE(listed.name);
    const Row* row = table.find(listed.name);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->keys_known) << "a row the page's client could not be generated for";
    EXPECT_NE(row->runs, Runs::Window) << "a service, not a command";
    names_in(row->answer, used);
    for (const Key& k : row->keys) names_in(k.shape, used);
  }
  // Picks up names that appear only inside other definitions and that no row mentions directly.
  for (const shape::Definition& d : shape::named_shapes()) names_in(d.shape, used);
  for (const std::string& name : used) EXPECT_TRUE(defined.contains(name)) << "no shape " << name;
}

TEST(ShippedTable, SchemaPrintsEachRowWithItsKeysAnswerAndEvents) {
  const Table table = shipped_table();
  const auto doc = json::parse(table.schema());
  ASSERT_TRUE(doc) << doc.error().describe();
  const json::Value& root = doc->root();
  // Points into `doc`, which has to outlive it. It stays null when no command has the name, and
  // the assertion below stops the test before it is used.
  const json::Value* naming = nullptr;
  for (const json::Value& c : root.at("commands"))
    if (c.at("name") == "name_this_instance") naming = &c;
  ASSERT_NE(naming, nullptr);
  // Compares the written text and not single members, so the order of the keys is fixed too.
  EXPECT_EQ(json::write(*naming),
            R"({"name":"name_this_instance","runs":"sync","args":[{"key":"name","required":true,)"
            R"("type":{"kind":"text"}}],"answer":{"kind":"named","name":"Instance"},"events":[]})");
  std::vector<std::string> events;
  for (const json::Value& e : root.at("events")) events.push_back(e.at("name").get<std::string>());
  EXPECT_EQ(events, (std::vector<std::string>{"export_progress", "interpret", "update"}));
  EXPECT_EQ(root.at("types").size(), shape::named_shapes().size());
}

TEST(ShippedTable, AGroupedRowPrintsItsGroupAndFunction) {
  const auto doc = json::parse(shipped_table().schema());
  ASSERT_TRUE(doc) << doc.error().describe();
  // Stays empty if the row is not found, and then the `ends_with` check fails.
  std::string printed;
  for (const json::Value& c : doc->root().at("commands"))
    if (c.at("name") == "expect_machine") printed = json::write(c);
  EXPECT_TRUE(printed.ends_with(R"("events":[],"group":"corpus","function":"expect"})")) << printed;
}

TEST(ShippedTable, ArgumentShapesFollowTheSlotAndTheKeysPresence) {
  const Table table = shipped_table();
  const Row* choice = table.find("record_choice");
  ASSERT_NE(choice, nullptr);
  // The result of the search is dereferenced unchecked, so a key asked for here must exist in the
  // row.
  auto key = [&](std::string_view name) {
    return *std::find_if(choice->keys.begin(), choice->keys.end(),
                         [&](const Key& k) { return k.name == name; });
  };
  EXPECT_EQ(key("left"), (Key{"left", true, shape::text()}));
  EXPECT_EQ(key("inPlace"), (Key{"inPlace", true, shape::flag()}));
  // Not required and nullable are separate facts: `winner` may be absent or null, while `sides`
  // may be absent but its shape does not admit null.
  EXPECT_EQ(key("winner"), (Key{"winner", false, shape::nullable(shape::text())}));
  EXPECT_EQ(key("sides"), (Key{"sides", false, shape::list(shape::named("SideViewing"))}));
}

TEST(ShippedTable, ListsNamesInByteOrderWithWhereEachRunsAndTheKeysEachReads) {
  const Table table = shipped_table();
  const auto listed = table.list();
  // `std::string` comparison orders by byte, so capitals come before small letters whatever the
  // locale.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  // Compares whole entries, so the name has to be listed together with where it runs.
  EXPECT_NE(std::find(listed.begin(), listed.end(), Table::Listed{"this_instance", Runs::Sync}),
            listed.end());
  EXPECT_EQ(runs_name(Runs::Async), "async");
  const Row* naming = table.find("name_this_instance");
  ASSERT_NE(naming, nullptr);
  EXPECT_TRUE(naming->keys_known);
  EXPECT_EQ(naming->keys, (std::vector<Key>{{"name", true, shape::text()}}));
}

}  // namespace
}  // namespace parimonde::desktop::commands

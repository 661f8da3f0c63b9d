/*
 * Opens one database file through two stores and checks which actions make the mark taken from the
 * first store differ. Each case takes a mark, acts through one of the two connections and takes
 * the mark again. Marks are compared just for equality, so a changed mark says that something may
 * have happened, not what or how much.
 */
#include "store/changes.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "store/history.hpp"
#include "store/store.hpp"
#include "store/tests/fixture.hpp"
#include "store/workspaces.hpp"

namespace parimonde::store {
namespace {

TEST(Changes, TheMarkMovesWithEveryRowWrittenAndEveryOtherConnectionsCommit) {
  testing::TempDir dir;
  auto opened = Store::open(dir.file("workspace.parim"));
  ASSERT_TRUE(opened) << opened.error().message();
  Store& store = *opened;
  // Done before the table starts, because the decisions inserted later belong to this workspace.
  ASSERT_TRUE(Workspaces(store).insert_first_workspace());
  auto other = Store::open(dir.file("workspace.parim"));
  ASSERT_TRUE(other) << other.error().message();
  const auto run = [](Store& s, const std::string& sql) {
    auto ok = s.connection().exec_batch(sql);
    ASSERT_TRUE(ok) << sql << ": " << ok.error().describe();
  };
  const auto insert = [&](Store& s, const std::string& id) {
    run(s, "INSERT INTO decisions (id, workspace_id, name, goal, created_at) VALUES ('" + id +
               "', 'ws-default', 'n', '{\"goal\":\"rank_all\"}', 1)");
  };

  // Order matters: the update needs the d1 row that an earlier case inserts.
  const struct {
    const char* what;
    std::function<void()> act;
    bool moves;
  } cases[] = {
      {"reading", [&] { (void)History(store).load_events("d1"); }, false},
      {"a write matching no row", [&] { run(store, "DELETE FROM decisions WHERE id = 'none'"); },
       false},
      {"a row inserted", [&] { insert(store, "d1"); }, true},
      {"a row updated", [&] { run(store, "UPDATE decisions SET name = 'm' WHERE id = 'd1'"); },
       true},
      {"a write rolled back",
       [&] {
         // The rollback leaves the data as it was, yet the mark must still move: anything
         // remembered while d2 was visible has to be dropped.
         auto tx = sqlite::Transaction::begin(store.connection());
         ASSERT_TRUE(tx);
         insert(store, "d2");
         tx->rollback();
       },
       true},
      {"another connection's commit", [&] { insert(*other, "d3"); }, true},
      {"another connection's reading", [&] { (void)History(*other).load_events("d1"); }, false},
  };
  for (const auto& c : cases) {
    const auto before = Changes(store).mark();
    ASSERT_TRUE(before);
    c.act();
    const auto after = Changes(store).mark();
    ASSERT_TRUE(after);
    EXPECT_EQ(*after != *before, c.moves) << c.what;
  }
}

}  // namespace
}  // namespace parimonde::store

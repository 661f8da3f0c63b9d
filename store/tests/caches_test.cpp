/*
 * Exercises the two key-to-text caches, content hashes and media analyses, against a store opened
 * on a file in a temporary directory. A miss reads as a success holding nullopt, a second write
 * under a key replaces the first, and entries stay when decisions are deleted. Raw SQL on the
 * store's own connection ages the stored times and counts rows, which the cache calls do not show.
 */
#include <gtest/gtest.h>

#include "store/caches.hpp"
#include "store/store.hpp"
#include "store/tests/fixture.hpp"
#include "store/workspaces.hpp"

namespace parimonde::store {
namespace {

using testing::exec;
using testing::int_of;
using testing::TempDir;

class Caches : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(dir_.file("workspace.parim"));
    ASSERT_TRUE(opened) << opened.error().message();
    store_ = std::make_unique<Store>(std::move(*opened));
  }
  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file. Keep this order.
  TempDir dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(Caches, MissThenLastWriteWins) {
  EXPECT_EQ(store::Caches(*store_).content_hash("f1").value(), std::nullopt);
  EXPECT_EQ(store::Caches(*store_).cached_analysis("v2:abc").value(), std::nullopt);

  ASSERT_TRUE(store::Caches(*store_).remember_content_hash("f1", "aa"));
  ASSERT_TRUE(store::Caches(*store_).cache_analysis("v2:abc", "{\"peaks\":[1]}"));
  auto& conn = store_->connection();
  // Mark the stored times so that the second write is seen to refresh them.
  exec(conn,
       "UPDATE content_hashes SET hashed_at = -1; UPDATE media_analysis SET analysed_at = -1;");
  ASSERT_TRUE(store::Caches(*store_).remember_content_hash("f1", "bb"));
  // The text is the same as before, and the write must still refresh analysed_at: it was set to -1
  // above and has to be at least 0 below.
  ASSERT_TRUE(store::Caches(*store_).cache_analysis("v2:abc", "{\"peaks\":[1]}"));

  EXPECT_EQ(store::Caches(*store_).content_hash("f1").value(), std::optional<std::string>("bb"));
  EXPECT_EQ(store::Caches(*store_).cached_analysis("v2:abc").value(),
            std::optional<std::string>("{\"peaks\":[1]}"));
  // One row in each table shows that the second write replaced the first and did not add another.
  EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM content_hashes"), 1);
  EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM media_analysis"), 1);
  EXPECT_GE(int_of(conn, "SELECT hashed_at FROM content_hashes"), 0);
  EXPECT_GE(int_of(conn, "SELECT analysed_at FROM media_analysis"), 0);
  // Keys are exact: another key is still a miss.
  EXPECT_EQ(store::Caches(*store_).content_hash("F1").value(), std::nullopt);
}

TEST_F(Caches, TextsAreOpaque) {
  const std::string odd = "not json ' \"; DROP TABLE media_analysis; --";
  ASSERT_TRUE(store::Caches(*store_).cache_analysis("", odd));
  // Empty texts are ordinary keys and values: the stored empty hash comes back as a present empty
  // string, distinct from the nullopt of a miss.
  ASSERT_TRUE(store::Caches(*store_).remember_content_hash("", ""));
  EXPECT_EQ(store::Caches(*store_).cached_analysis("").value(), std::optional<std::string>(odd));
  EXPECT_EQ(store::Caches(*store_).content_hash("").value(), std::optional<std::string>(""));
}

TEST_F(Caches, OutliveTheDecisionsThatUsedThem) {
  // The decision inserted below names a workspace, so one is put in first.
  ASSERT_TRUE(store::Workspaces(*store_).insert_first_workspace());
  auto& conn = store_->connection();
  exec(conn,
       "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
       "VALUES ('dec-1', 'ws-default', 'Chairs', '{}', 1)");
  ASSERT_TRUE(store::Caches(*store_).remember_content_hash("f1", "aa"));
  ASSERT_TRUE(store::Caches(*store_).cache_analysis("v2:f1", "{}"));
  // Both entries must outlast this deletion, since they are found by their own key and not through
  // a decision.
  exec(conn, "DELETE FROM decisions");
  EXPECT_EQ(store::Caches(*store_).content_hash("f1").value(), std::optional<std::string>("aa"));
  EXPECT_EQ(store::Caches(*store_).cached_analysis("v2:f1").value(),
            std::optional<std::string>("{}"));
}

}  // namespace
}  // namespace parimonde::store

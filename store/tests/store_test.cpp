#include "store/store.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "store/schema.hpp"
#include "store/tests/fixture.hpp"
#include "store/workspaces.hpp"

namespace parimonde::store {
namespace {

using testing::exec;
using testing::int_of;
using testing::raw;
using testing::read_bytes;
using testing::TempDir;
using testing::text_of;

TEST(Store, NewFileIsMigratedPreparedAndSeeded) {
  TempDir dir;
  const std::string path = dir.file("workspace.parim");
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().message();
  auto& conn = store->connection();
  EXPECT_EQ(schema::format_of(conn).value(), 21);
  EXPECT_EQ(int_of(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(text_of(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(int_of(conn, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(int_of(conn, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(text_of(conn, "SELECT unicode_lower('\u00C9T\u00C9')"), "\u00E9t\u00E9");
  EXPECT_FALSE(conn.in_transaction());

  EXPECT_TRUE(store::Workspaces(*store).is_empty().value());
  EXPECT_EQ(store::Workspaces(*store).first_workspace().value(), std::nullopt);
  ASSERT_TRUE(store::Workspaces(*store).insert_first_workspace());
  EXPECT_FALSE(store::Workspaces(*store).is_empty().value());
  EXPECT_EQ(store::Workspaces(*store).first_workspace().value(),
            std::optional<std::string>("ws-default"));
  EXPECT_EQ(text_of(conn, "SELECT name FROM workspaces"), "Parimonde");
  EXPECT_GT(int_of(conn, "SELECT created_at FROM workspaces"), 0);
  // A second insert of the same row is a database error, not a silent duplicate.
  auto again = store::Workspaces(*store).insert_first_workspace();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "database error: UNIQUE constraint failed: workspaces.id");
}

TEST(Store, ReopeningAFileOfTheCurrentFormatWritesNothing) {
  TempDir dir;
  const std::string path = dir.file("workspace.parim");
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store::Workspaces(*store).insert_first_workspace());
  }
  const std::string before = read_bytes(path);
  ASSERT_FALSE(before.empty());
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(store->connection().total_changes(), 0);
    // The set-up finds its workspace and inserts nothing.
    EXPECT_FALSE(store::Workspaces(*store).is_empty().value());
    EXPECT_EQ(store->connection().total_changes(), 0);
  }
  EXPECT_EQ(read_bytes(path), before);
}

TEST(Store, ANewerFileIsRefusedAndLeftAsItWas) {
  TempDir dir;
  const std::string path = dir.file("workspace.parim");
  {
    auto conn = raw(path);
    exec(conn, "CREATE TABLE future (x INTEGER); PRAGMA user_version = 22;");
  }
  const std::string before = read_bytes(path);
  auto store = Store::open(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), StoreError::Kind::Refused);
  EXPECT_EQ(store.error().message(),
            "this file was saved by a newer version of Parimonde (format 22; this version reads "
            "up to 21). Update Parimonde to open it.");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST(Store, OpeningFailsAsADatabaseErrorNamingThePath) {
  TempDir dir;
  const std::string path = dir.file("no-such-folder/workspace.parim");
  auto store = Store::open(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), StoreError::Kind::Sqlite);
  EXPECT_TRUE(store.error().message().starts_with("database error: ")) << store.error().message();
  EXPECT_TRUE(store.error().message().ends_with(path)) << store.error().message();
}

TEST(Store, FirstWorkspaceIsTheOldestThenTheSmallestId) {
  TempDir dir;
  auto store = Store::open(dir.file("workspace.parim"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store::Workspaces(*store).insert_workspace("ws-b", "B", 5));
  ASSERT_TRUE(store::Workspaces(*store).insert_workspace("ws-c", "C", 9));
  ASSERT_TRUE(store::Workspaces(*store).insert_workspace("ws-a", "A", 5));
  EXPECT_EQ(store::Workspaces(*store).first_workspace().value(),
            std::optional<std::string>("ws-a"));
  ASSERT_TRUE(store::Workspaces(*store).insert_workspace("ws-z", "Z", -1));
  EXPECT_EQ(store::Workspaces(*store).first_workspace().value(),
            std::optional<std::string>("ws-z"));
}

TEST(Store, StoreErrorsCarryTriggerMessages) {
  TempDir dir;
  auto store = Store::open(dir.file("workspace.parim"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store::Workspaces(*store).insert_first_workspace());
  auto& conn = store->connection();
  exec(conn,
       "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
       "  VALUES ('dec-1', 'ws-default', 'Chairs', '{}', 1);"
       "INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
       "  outcome_json, source, created_at) VALUES ('ev-1', 'dec-1', 'a', 'b', '{}', 'USER', 1);");
  auto tx = sqlite::Transaction::begin(conn);
  ASSERT_TRUE(tx);
  auto refused =
      conn.execute("UPDATE preference_events SET source = ?1 WHERE id = ?2", "IMPORTED", "ev-1");
  ASSERT_FALSE(refused);
  const StoreError error = refused.error();
  EXPECT_EQ(error.message(),
            "database error: preference history is append-only: use a new event to supersede");
  // The failed statement left the caller's transaction open for it to decide.
  EXPECT_TRUE(conn.in_transaction());
}

// Runs `check` in a child process without the right to write files it does not own (as
// "nobody" when the tests run as root): the exit status tells whether it held.
bool as_unprivileged(const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Store, AWorkspaceThatCannotBeWrittenIsRefusedNamingItAndLeftAsItWas) {
  for (const char* mode : {"WAL", "DELETE"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the log's companions may be made
    const std::string path = dir.file("workspace.parim");
    {
      auto store = Store::open(path);
      ASSERT_TRUE(store) << store.error().message();
      ASSERT_TRUE(store::Workspaces(*store).insert_first_workspace());
      ASSERT_TRUE(store->connection().exec_batch(std::string("PRAGMA journal_mode = ") + mode));
    }
    const std::string before = read_bytes(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(as_unprivileged([&] {
      auto store = Store::open(path);
      return !store && store.error().kind() == StoreError::Kind::Refused &&
             store.error().message() == "the workspace file " + path + " cannot be written";
    }));
    EXPECT_EQ(read_bytes(path), before);
  }
}

// The log's checkpoint sequence number (bytes 12..15 of its header), which grows each time
// the log starts again from its beginning; -1 while the log has no header.
std::int64_t log_sequence(const std::string& wal) {
  std::ifstream in(wal, std::ios::binary);
  unsigned char header[16] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
  return (std::int64_t{header[12]} << 24) | (header[13] << 16) | (header[14] << 8) | header[15];
}

// Steady writes: the log is checkpointed while the store goes on writing, so it starts again
// after each burst and its file keeps the size of one burst; and the checkpoint, made on
// another connection, is not taken by the store's connection for a change by someone else
// (which would drop everything the store remembers).
TEST(Store, SteadyWritesKeepTheLogBoundedAndTheStoreMemoryValid) {
  TempDir dir;
  const std::string path = dir.file("workspace.parim");
  auto store = Store::open(path);
  ASSERT_TRUE(store);
  auto& conn = store->connection();
  exec(conn, "CREATE TABLE filler(b BLOB)");
  const std::int64_t page = int_of(conn, "PRAGMA page_size");
  const std::int64_t version = int_of(conn, "PRAGMA data_version");
  const std::string wal = path + "-wal";
  constexpr int kBursts = 12;
  constexpr int kCommitsPerBurst = 600;  // each writes a page of its own and more
  for (int burst = 0; burst < kBursts; ++burst) {
    const std::int64_t before = log_sequence(wal);
    for (int i = 0; i < kCommitsPerBurst; ++i)
      ASSERT_TRUE(conn.execute("INSERT INTO filler VALUES (zeroblob(?1))", page));
    // The log starts again at the first write after a checkpoint that copied all of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool restarted = false;
    while (!restarted && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(conn.execute("INSERT INTO filler VALUES (x'00')"));
      restarted = log_sequence(wal) != before;
      if (!restarted) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(restarted) << "burst " << burst;
    ASSERT_EQ(int_of(conn, "PRAGMA data_version"), version) << "burst " << burst;
  }
  // One burst is some 2,000 frames; without checkpoints the log would hold all twelve.
  EXPECT_LT(std::filesystem::file_size(wal), 4000 * static_cast<std::uintmax_t>(page + 24) + 32);
}

TEST(Store, TwoConnectionsSeedingOneEmptyFileLeaveOneFirstRow) {
  TempDir dir;
  const std::string path = dir.file("workspace.parim");
  auto first = Store::open(path);
  auto second = Store::open(path);
  ASSERT_TRUE(first && second);
  // Both saw an empty table; the second seeding must neither fail nor add a row.
  EXPECT_TRUE(store::Workspaces(*first).is_empty().value());
  EXPECT_TRUE(store::Workspaces(*second).is_empty().value());
  EXPECT_EQ(store::Workspaces(*first).seed_first_workspace(), Result<bool>(true));
  EXPECT_EQ(store::Workspaces(*second).seed_first_workspace(), Result<bool>(false));
  EXPECT_EQ(int_of(second->connection(), "SELECT COUNT(*) FROM workspaces"), 1);
  EXPECT_EQ(store::Workspaces(*second).first_workspace().value(),
            std::optional<std::string>("ws-default"));
}

}  // namespace
}  // namespace parimonde::store

/*
 * Checks how a start prepares the program's folders: set_up() opens or creates the workspace
 * database, adds a first row when the table is empty and opens the instance record. Failures come
 * back as a SetupFailure, whose kind separates a workspace of a newer format (Refused) from other
 * trouble (Failed). set_up_or_refuse() turns the refusal into a message on standard error and exit
 * status 1. The results are checked through separate SQLite connections and by reading the files.
 */
#include "apps/desktop/core/setup.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "store/schema.hpp"
#include "store/store.hpp"
#include "store/sqlite.hpp"

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempFolder;
using testing::write_all;

// Paths only: none of these folders is created here, so a test decides for itself which of them
// exist before set_up() runs.
Folders folders_under(const TempFolder& tmp) {
  return {tmp / "data/com.parimonde.desktop", tmp / "config/com.parimonde.desktop",
          tmp / "cache/com.parimonde.desktop"};
}

std::int64_t query(const fs::path& db, const char* sql) {
  auto conn = store::sqlite::Connection::open(db.string());
  // A helper that returns a value cannot use ASSERT_*, which needs a void function. A failed query
  // is recorded here and yields -1, which matches none of the expected counts or formats.
  EXPECT_TRUE(conn);
  auto n = conn->query_int64(sql);
  EXPECT_TRUE(n) << n.error().describe();
  return n.value_or(-1);
}

// Makes a database with no tables whose format number is set. The number lives in SQLite's
// user_version header field, so writing it is enough to give the file a format. The ASSERTs here
// leave this helper, not the calling test.
void make_workspace_of_format(const fs::path& db, int format) {
  fs::create_directories(db.parent_path());
  auto conn = store::sqlite::Connection::open(db.string());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec_batch("PRAGMA user_version = " + std::to_string(format)));
}

TEST(SetUp, AnEmptyHomeGetsAWorkspaceAFirstRowAndAnInstanceFile) {
  TempFolder tmp;
  // The home folders exist beforehand, but the program's own folders inside them do not; set_up()
  // has to make those it needs.
  for (const char* home : {"data", "config", "cache"}) fs::create_directories(tmp / home);
  ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);

  // Called without a lookup, resolve_folders() reads the process environment, which now points at
  // the temporary folder.
  auto started = set_up(resolve_folders());
  ASSERT_TRUE(started) << started.error().sentence;

  const fs::path db = tmp / "data/com.parimonde.desktop/workspace.parim";
  // A new workspace must come out at the current format, 21, the highest one the refusal message
  // below says can be read.
  EXPECT_EQ(query(db, "PRAGMA user_version"), 21);
  EXPECT_EQ(query(db,
                  "SELECT COUNT(*) FROM workspaces WHERE id = 'ws-default' AND name = "
                  "'Parimonde' AND created_at > 0"),
            1);
  EXPECT_EQ(started->managed.app->seats, tmp / "data/com.parimonde.desktop/seats.json");
  // Setting up settles where the seats file belongs but does not write it, and the cache folder is
  // likewise left unmade.
  EXPECT_FALSE(fs::exists(started->managed.app->seats));
  EXPECT_FALSE(fs::exists(tmp / "cache/com.parimonde.desktop"));

  const Instance record = started->managed.named->instance();
  EXPECT_EQ(record.name, "");
  EXPECT_EQ(record.id.size(), 36u);
  // Spelled out instead of calling instance_file_bytes(), so this check does not depend on the
  // function that wrote the file.
  EXPECT_EQ(read_all(tmp / "config/com.parimonde.desktop/instance.json"),
            "{\n  \"name\": \"\",\n  \"id\": \"" + record.id + "\"\n}");

  // A second start finds the row and seeds nothing; the id stays.
  started = std::unexpected(SetupFailure{});
  // The first start's value was destroyed by the assignment above, so the two starts do not
  // overlap and the second one works from what is on disk.
  auto again = set_up(resolve_folders());
  ASSERT_TRUE(again) << again.error().sentence;
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM workspaces"), 1);
  EXPECT_EQ(again->managed.named->instance().id, record.id);
}

TEST(SetUp, SetUpsRacingOnOneEmptyWorkspaceAllEndWithOneFirstRow) {
  TempFolder tmp;
  const Folders folders = folders_under(tmp);
  // A workspace of the current format with no row yet: the set-ups race on the seeding.
  fs::create_directories(*folders.data);
  // The store is a temporary that closes at the end of this statement, leaving a migrated file
  // behind. Without this step the threads would also race on creating the schema.
  ASSERT_TRUE(store::Store::open((*folders.data / "workspace.parim").string()));
  // Threads add their failures under the mutex and the main thread reads them after joining, so
  // the later read needs no lock.
  std::vector<std::string> failures;
  std::mutex mutex;
  std::vector<std::thread> starts;
  for (int i = 0; i < 6; ++i)
    starts.emplace_back([&] {
      // If looking for a row and inserting it were separate steps, two threads could both find the
      // table empty; the loser would then fail or add a second row.
      auto started = set_up(folders);
      if (started) return;
      std::lock_guard lock(mutex);
      failures.push_back(started.error().sentence);
    });
  for (auto& t : starts) t.join();
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(query(*folders.data / "workspace.parim", "SELECT COUNT(*) FROM workspaces"), 1);
}

TEST(SetUp, AWorkspaceWithAnyRowIsNotSeeded) {
  TempFolder tmp;
  const Folders folders = folders_under(tmp);
  const fs::path db = *folders.data / "workspace.parim";
  fs::create_directories(*folders.data);
  {
    // The block closes this connection before set_up() opens the same file.
    auto conn = store::sqlite::Connection::open(db.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(store::schema::migrate(*conn));
    // The id differs from ws-default, so a seeding that looked for its own id instead of any row
    // would add a second one and fail the count.
    ASSERT_TRUE(conn->exec_batch("INSERT INTO workspaces VALUES ('ws-other', 'Mine', 5)"));
  }
  ASSERT_TRUE(set_up(folders));
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM workspaces"), 1);
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM workspaces WHERE id = 'ws-other'"), 1);
}

TEST(SetUp, FailuresOtherThanTheFormatRefusalAreSentences) {
  {
    // With no data folder there is nowhere to put a workspace, and the sentence is fixed text with
    // no system error in it.
    auto r = set_up(Folders{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SetupFailure::Kind::Failed);
    EXPECT_EQ(r.error().sentence, "unknown path");
  }
  {
    TempFolder tmp;
    const Folders folders = folders_under(tmp);
    fs::create_directories(*folders.data);
    // 4096 bytes of x do not begin with the SQLite header, so the file exists but cannot be read
    // as a database.
    write_all(*folders.data / "workspace.parim", std::string(4096, 'x'));
    auto r = set_up(folders);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SetupFailure::Kind::Failed);
    EXPECT_TRUE(r.error().sentence.starts_with("database error: ")) << r.error().sentence;
  }
  {
    TempFolder tmp;
    // A plain file takes the place of a parent folder, so creating the data folder fails in the
    // operating system and the sentence carries its error number.
    write_all(tmp / "data", "a file where the data home should be");
    Folders folders = folders_under(tmp);
    auto r = set_up(folders);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SetupFailure::Kind::Failed);
    EXPECT_NE(r.error().sentence.find(" (os error "), std::string::npos) << r.error().sentence;
  }
}

TEST(SetUp, ANewerWorkspaceIsRefusedAndLeftUntouched) {
  TempFolder tmp;
  const Folders folders = folders_under(tmp);
  const fs::path db = *folders.data / "workspace.parim";
  // Format 22 is one above the newest readable format, the smallest step that must be refused.
  make_workspace_of_format(db, 22);
  const std::string before = read_all(db);

  auto r = set_up(folders);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SetupFailure::Kind::Refused);
  EXPECT_EQ(r.error().sentence,
            "this file was saved by a newer version of Parimonde (format 22; this version reads "
            "up to 21). Update Parimonde to open it.");
  // Comparing all bytes shows that the version was checked before any migration or seeding wrote
  // to the file.
  EXPECT_EQ(read_all(db), before);
  // The refusal comes before the instance record is opened, so a refused start leaves no new file
  // in the configuration folder either.
  EXPECT_FALSE(fs::exists(tmp / "config/com.parimonde.desktop/instance.json"));
}

TEST(SetUpDeathTest, ANewerWorkspaceEndsTheProcessWithStatusOne) {
  // The threadsafe style starts the test program again for the child instead of continuing from a
  // bare fork, which matters because other tests in this program start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder tmp;
  const Folders folders = folders_under(tmp);
  const fs::path db = *folders.data / "workspace.parim";
  make_workspace_of_format(db, 22);
  const std::string before = read_all(db);

  // The child runs this test anew with a folder of its own, and std::exit skips its
  // destructor, so the child removes that folder on the way out.
  static fs::path child_folder;
  child_folder = tmp.path();
  const auto in_child = [&] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(child_folder, ec);
    });
    (void)set_up_or_refuse(folders);
  };
  // The pattern is anchored at both ends, so the child's standard error must hold this one
  // sentence and its newline. The parentheses and full stops are escaped to match literally.
  EXPECT_EXIT(in_child(), ::testing::ExitedWithCode(1),
              "^Parimonde cannot open your workspace: this file was saved by a newer version of "
              "Parimonde \\(format 22; this version reads up to 21\\)\\. Update Parimonde to open "
              "it\\.\n$");
  EXPECT_EQ(read_all(db), before);
}

}  // namespace
}  // namespace parimonde::desktop

#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <vector>

#include <gtest/gtest.h>

#include "store/tests/fixture.hpp"

namespace parimonde::store::sqlite {
namespace {

using store::testing::exec;
using store::testing::int_of;
using store::testing::raw;
using store::testing::TempDir;

TEST(Sqlite, BindsAndReadsEveryStorageClass) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT) STRICT");
  const std::string with_nul("a\0b", 3);
  auto put = conn.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", std::int64_t{-7}, 2.5,
                          std::string_view(with_nul), std::optional<std::string>());
  ASSERT_TRUE(put) << put.error().describe();
  EXPECT_EQ(*put, 1);

  auto stmt = conn.prepare("SELECT i, r, s, n FROM t");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->int64(0).value(), -7);
  EXPECT_EQ(stmt->real(1).value(), 2.5);
  EXPECT_EQ(stmt->real(0).value(), -7.0);  // an integer reads as a real
  EXPECT_EQ(stmt->text(2).value(), with_nul);
  EXPECT_EQ(stmt->optional_text(3).value(), std::nullopt);
  EXPECT_EQ(stmt->optional_int64(0).value(), std::optional<std::int64_t>(-7));
  EXPECT_EQ(stmt->text_view(2).value(), with_nul);
  EXPECT_EQ(stmt->optional_text_view(2).value(), std::optional<std::string_view>(with_nul));
  EXPECT_EQ(stmt->optional_text_view(3).value(), std::nullopt);

  // Reading a column as the wrong class is a failure of the layer, not a guess.
  struct Case {
    const char* what;
    bool failed;
  } cases[] = {
      {"text as integer", !stmt->int64(2)},
      {"real as integer", !stmt->int64(1)},
      {"integer as text", !stmt->text(0)},
      {"null as text", !stmt->text(3)},
      {"null as integer", !stmt->int64(3)},
      {"column out of range", !stmt->text(9)},
      {"text as optional real", !stmt->optional_real(2)},
      {"integer as a view", !stmt->text_view(0)},
      {"null as a view", !stmt->text_view(3)},
      {"real as an optional view", !stmt->optional_text_view(1)},
      {"column out of range as an optional view", !stmt->optional_text_view(4)},
      {"negative column as an optional integer", !stmt->optional_int64(-1)},
      {"column out of range as an optional real", !stmt->optional_real(4)},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.failed) << c.what;
  auto wrong = stmt->int64(2);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, 0);
  EXPECT_NE(wrong.error().describe().find("text"), std::string::npos);
  EXPECT_FALSE(stmt->step().value());
}

// SQLite prepares a statement afresh at a step after the schema changed; a "*" then
// reads the columns the table gained.
TEST(Sqlite, AStatementPreparedAfreshReadsTheColumnsItGained) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x')");
  auto stmt = conn.prepare("SELECT * FROM t");
  ASSERT_TRUE(stmt);
  exec(conn, "ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'y'");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->text_view(1).value(), "y");
  EXPECT_EQ(stmt->optional_text(1).value(), std::optional<std::string>("y"));
}

// A dropped statement is handed out again for the same text: reset, unbound, and never
// to two users at once.
TEST(Sqlite, AStatementPreparedAgainStartsAfresh) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3)");
  const char* sql = "SELECT a, ?1 FROM t ORDER BY a";
  {
    auto first = conn.prepare(sql);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->bind(1, std::int64_t{9}));
    ASSERT_TRUE(first->step().value());  // dropped in the middle of its walk, bound
  }
  auto outer = conn.prepare(sql);
  ASSERT_TRUE(outer);
  std::vector<std::int64_t> seen;
  while (outer->step().value()) {
    EXPECT_TRUE(outer->optional_int64(1).value() == std::nullopt);
    seen.push_back(outer->int64(0).value());
    auto inner = conn.prepare(sql);  // the same text while the first is walking
    ASSERT_TRUE(inner);
    ASSERT_TRUE(inner->step().value());
    EXPECT_EQ(inner->int64(0).value(), 1);
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
  // A text with more after its statement is refused every time, never handed out.
  for (int k = 0; k < 2; ++k) EXPECT_FALSE(conn.prepare("SELECT 1; SELECT 2"));
}

TEST(Sqlite, AnEmptyViewBindsTheEmptyTextNotNull) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (s TEXT NOT NULL) STRICT");
  auto put = conn.execute("INSERT INTO t VALUES (?1)", std::string_view());
  ASSERT_TRUE(put) << put.error().describe();
  auto stmt = conn.prepare("SELECT s FROM t");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->text(0).value(), "");
}

TEST(Sqlite, ConstraintFailureCarriesCodesAndMessage) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (id TEXT PRIMARY KEY) STRICT");
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?1)", "x"));
  auto again = conn.execute("INSERT INTO t VALUES (?1)", "x");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, SQLITE_CONSTRAINT);
  EXPECT_EQ(again.error().extended_code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(again.error().describe(), "UNIQUE constraint failed: t.id");
}

TEST(Sqlite, PrepareRefusesMoreThanOneStatement) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (id TEXT) STRICT");
  EXPECT_FALSE(conn.prepare("INSERT INTO t VALUES ('a'); DROP TABLE t"));
  EXPECT_TRUE(conn.prepare("SELECT 1;  \n"));
  EXPECT_TRUE(conn.prepare("SELECT 1; -- the count\n;"));
  EXPECT_FALSE(conn.prepare("SELEC 1"));
  EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 't'"), 1);
}

TEST(Sqlite, BoundTextIsNeverReadAsSql) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (v TEXT) STRICT");
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?1)", hostile));
  EXPECT_EQ(store::testing::text_of(conn, "SELECT v FROM t"), hostile);
}

TEST(Sqlite, OpenFailureNamesThePath) {
  TempDir dir;
  const std::string path = dir.file("missing/folder/a.db");
  auto conn = Connection::open(path);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().code, SQLITE_CANTOPEN);
  const std::string text = conn.error().describe();
  EXPECT_TRUE(text.ends_with(": " + path)) << text;
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  auto conn = raw(dir.file("a.db"));
  exec(conn, "CREATE TABLE t (v INTEGER) STRICT");
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (1)"));
    EXPECT_TRUE(conn.in_transaction());
  }
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (2)"));
    Transaction moved(std::move(*tx));  // the moved-from one must not roll back
    ASSERT_TRUE(moved.commit());
    EXPECT_FALSE(moved.commit());
  }
  EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM t"), 1);
}

// Two connections to one file holding a table t; the second waits for no lock.
struct TwoWriters {
  TempDir dir;
  Connection first = raw(dir.file("a.db"));
  Connection second = raw(dir.file("a.db"));
  TwoWriters() {
    exec(first, "CREATE TABLE t (v INTEGER) STRICT");
    EXPECT_TRUE(second.busy_timeout(0));
  }
};

TEST(Sqlite, TransactionTakesTheWriteLockAtOnce) {
  TwoWriters db;
  auto& [dir, first, second] = db;
  auto held = Transaction::begin(first);
  ASSERT_TRUE(held);
  // Nothing written yet, yet another writer is already kept out.
  auto blocked = Transaction::begin(second);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, SQLITE_BUSY);
  held->rollback();
  EXPECT_TRUE(Transaction::begin(second));
}

TEST(Sqlite, ADeferredTransactionTakesTheWriteLockAtItsFirstWrite) {
  TwoWriters db;
  auto& [dir, first, second] = db;
  auto deferred = Transaction::begin(first, Begin::Deferred);
  ASSERT_TRUE(deferred);
  {
    auto other = Transaction::begin(second);
    ASSERT_TRUE(other) << "no lock is held before the first write";
  }
  ASSERT_TRUE(first.execute("INSERT INTO t (v) VALUES (1)"));
  auto blocked = Transaction::begin(second);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, SQLITE_BUSY);
}

}  // namespace
// Readers beside a connection read exactly what it reads when the snapshot is taken, and
// go on reading that while another connection commits; none are given while the owner has
// a transaction or a read open, for a database in memory or for one outside WAL.
TEST(Sqlite, ASnapshotsReadersSeeWhatTheOwnerSawUntilItEnds) {
  TempDir dir;
  auto owner = raw(dir.file("a.db"));
  exec(owner, "PRAGMA journal_mode = WAL");
  exec(owner, "CREATE TABLE t (i INTEGER)");
  exec(owner, "INSERT INTO t VALUES (1)");
  auto writer = raw(dir.file("a.db"));
  const auto rows_seen = [](Snapshot& s) {
    std::vector<std::int64_t> seen;
    for (std::size_t k = 0; k < s.size(); ++k)
      seen.push_back(s.reader(k).query_int64("SELECT count(*) FROM t").value());
    return seen;
  };
  {
    Snapshot s = Snapshot::take(owner, 3);
    ASSERT_EQ(s.size(), 3u);
    exec(writer, "INSERT INTO t VALUES (2)");
    EXPECT_EQ(rows_seen(s), (std::vector<std::int64_t>{1, 1, 1}));
    // A reader holds no write lock: the file takes writes meanwhile.
    exec(writer, "INSERT INTO t VALUES (3)");
  }
  {
    Snapshot s = Snapshot::take(owner, 2);
    EXPECT_EQ(rows_seen(s), (std::vector<std::int64_t>{3, 3}));
  }
  {
    auto tx = Transaction::begin(owner);
    ASSERT_TRUE(tx);
    exec(owner, "INSERT INTO t VALUES (4)");
    EXPECT_EQ(Snapshot::take(owner, 2).size(), 0u);
  }
  {
    // A statement stepped and not finished holds the owner in a read of the state it began
    // at, which a commit since has left behind.
    auto open_read = owner.prepare("SELECT i FROM t");
    ASSERT_TRUE(open_read);
    ASSERT_TRUE(open_read->step().value());
    exec(writer, "INSERT INTO t VALUES (5)");
    EXPECT_EQ(Snapshot::take(owner, 2).size(), 0u);
  }
  auto in_memory = raw(":memory:");
  EXPECT_EQ(Snapshot::take(in_memory, 2).size(), 0u);
  // Outside WAL a reader's lock would hold off the next commit.
  auto journaled = raw(dir.file("b.db"));
  exec(journaled, "CREATE TABLE t (i INTEGER)");
  EXPECT_EQ(Snapshot::take(journaled, 2).size(), 0u);
}

}  // namespace parimonde::store::sqlite

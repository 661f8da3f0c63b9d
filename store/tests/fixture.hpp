// Shared by the store's tests: a private folder per test, raw connections and files of
// older formats built in code.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "store/schema.hpp"
#include "store/sqlite.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::store::testing {

using TempDir = support::testing::TempFolder;

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A plain connection without any of the store's preparation.
inline sqlite::Connection raw(const std::string& path) {
  auto conn = sqlite::Connection::open(path);
  if (!conn) {
    ADD_FAILURE() << conn.error().describe();
    std::abort();
  }
  return std::move(*conn);
}

// Runs `sql` and fails the test on an error.
inline void exec(sqlite::Connection& conn, const std::string& sql) {
  auto ok = conn.exec_batch(sql);
  ASSERT_TRUE(ok) << sql << ": " << ok.error().describe();
}

// A file at format `n`: the first n steps on a plain connection, foreign keys on.
inline sqlite::Connection at_format(const std::string& path, int n) {
  auto conn = raw(path);
  exec(conn, "PRAGMA foreign_keys = 1");
  auto ok = schema::migrate_to(conn, n);
  EXPECT_TRUE(ok) << ok.error().describe();
  return conn;
}

inline std::string text_of(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  if (!stmt) return {};
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << sql;
  if (!row || !*row) return {};
  auto text = stmt->text(0);
  EXPECT_TRUE(text) << sql;
  return text ? *text : std::string();
}

inline std::int64_t int_of(sqlite::Connection& conn, const std::string& sql) {
  auto v = conn.query_int64(sql);
  EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error().describe());
  return v ? *v : -1;
}

}  // namespace parimonde::store::testing

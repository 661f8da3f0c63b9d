/*
 * Checks text folding, first as a plain function over a table of strings and then as the SQL
 * function unicode_lower. Folding composes characters, lowers case and writes both small sigmas
 * alike, while ligatures and full-width letters keep their identity. The fixture registers the
 * function before any statement uses it, because SQLite knows a custom function only on the
 * connection it was registered on.
 */
#include "store/fold.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "store/error.hpp"
#include "store/tests/fixture.hpp"

namespace parimonde::store {
namespace {

TEST(Fold, Table) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "Dining CHAIRS 42", "dining chairs 42"},
      {"precomposed capital E acute", "\u00C9t\u00E9", "\u00E9t\u00E9"},
      {"decomposed e acute composes", "e\u0301te\u0301", "\u00E9t\u00E9"},
      {"decomposed capital E acute", "E\u0301", "\u00E9"},
      {"both sigmas end as the medial form", "\u03A3\u039F\u03A6\u039F\u03A3",
       "\u03C3\u03BF\u03C6\u03BF\u03C3"},
      {"a final sigma already in the text", "\u03C3\u03BF\u03C6\u03CC\u03C2",
       "\u03C3\u03BF\u03C6\u03CC\u03C3"},
      {"ligature keeps its identity", "\uFB01le", "\uFB01le"},
      {"full-width capital stays full-width", "\uFF21", "\uFF41"},
      {"capital I with dot above expands", "\u0130", "i\u0307"},
      {"German sharp s is already lower case", "Stra\u00DFe", "stra\u00DFe"},
      {"Hangul jamo compose", "\u1100\u1161", "\uAC00"},
      {"combining marks reordered", "a\u0302\u0323", "\u1EAD"},
      {"not UTF-8 reads as replacement", std::string("a\xFF"), "a\uFFFD"},
  };
  // Outputs are compared byte for byte. "E" plus U+0301 must end as the single U+00E9, and U+0130,
  // two bytes in UTF-8, folds to three, so a result can be longer than its input.
  for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.out) << c.why;
}

class UnicodeLower : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(register_unicode_lower(conn_));
    store::testing::exec(conn_, "CREATE TABLE t (v TEXT)");
  }
  // Declared before conn_, whose initializer needs the folder; destruction runs the other way, so
  // the connection goes first.
  testing::TempDir dir_;
  sqlite::Connection conn_ = testing::raw(dir_.file("a.db"));
};

TEST_F(UnicodeLower, FoldsTextAndPassesNull) {
  ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (?1)", "\u03A3\u039F\u03A6\u039F\u03A3"));
  EXPECT_EQ(testing::text_of(conn_, "SELECT unicode_lower(v) FROM t"),
            "\u03C3\u03BF\u03C6\u03BF\u03C3");
  // Both sides of a search folded alike.
  auto found = conn_.query_int64(
      "SELECT COUNT(*) FROM t WHERE unicode_lower(v) LIKE '%' || unicode_lower(?1) || '%'",
      "\u03C3\u03BF\u03C6\u03BF\u03C2");
  // The stored word ends in a capital sigma and the searched one in a final sigma; they meet only
  // because both fold to the medial form.
  EXPECT_EQ(found.value(), 1);
  auto stmt = conn_.prepare("SELECT unicode_lower(NULL)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  // NULL in gives NULL out, so a NULL column just fails to match a LIKE instead of stopping the
  // query.
  EXPECT_TRUE(stmt->is_null(0));
}

TEST_F(UnicodeLower, OtherArgumentsFailTheStatement) {
  // The last case is text holding the byte 0xFF, which UTF-8 never contains: fold() replaces it
  // with U+FFFD, but the SQL function refuses it.
  for (const char* sql :
       {"SELECT unicode_lower(5)", "SELECT unicode_lower(2.5)", "SELECT unicode_lower(x'41')",
        "SELECT unicode_lower(CAST(x'41FF' AS TEXT))"}) {
    auto stmt = conn_.prepare(sql);
    // Argument types are seen only when the function runs, so preparing succeeds and the error
    // comes from step().
    ASSERT_TRUE(stmt) << sql;
    auto row = stmt->step();
    ASSERT_FALSE(row) << sql;
    EXPECT_EQ(row.error().code, SQLITE_CONSTRAINT) << sql;
    // The extended code separates a function's own failure from a broken table constraint, which
    // shares the primary code.
    EXPECT_EQ(row.error().extended_code, SQLITE_CONSTRAINT_FUNCTION) << sql;
    EXPECT_NE(row.error().describe().find("unicode_lower"), std::string::npos) << sql;
  }
  // A store operation shows it as a database error.
  auto five = conn_.prepare("SELECT unicode_lower(5)");
  auto failed = five->step();
  ASSERT_FALSE(failed);
  EXPECT_EQ(StoreError(failed.error()).message(),
            "database error: unicode_lower: argument is integer, expected text");
  // The wrong number of arguments is refused while preparing.
  EXPECT_FALSE(conn_.prepare("SELECT unicode_lower('a', 'b')"));
}

}  // namespace
}  // namespace parimonde::store

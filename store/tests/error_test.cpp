/*
 * Checks how failures turn into a StoreError with a kind, a sentence and, for some kinds, a kept
 * cause, then the strict reading of enum names from column text and the shape of freshly minted
 * ids. Errors are built straight from SQLite, kernel and JSON failures, without running a
 * statement. Sentences are mostly compared in full, so rewording a prefix such as "database error:
 * " means changing the expectations too. The token tests lean on the same type, since an
 * unreadable name must surface as Corrupt.
 */
#include "store/error.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "store/ids.hpp"
#include "store/model/media.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {
namespace {

TEST(StoreError, EachKindHasItsSentence) {
  const sqlite::Error db{SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_TRIGGER,
                         "preference history is append-only: retire the event instead"};
  // The text expected for this one, "database is locked", is SQLite's standard wording for
  // SQLITE_BUSY, so it depends on the library.
  const sqlite::Error bare{SQLITE_BUSY, SQLITE_BUSY, ""};
  struct Case {
    StoreError error;
    StoreError::Kind kind;
    std::string sentence;
  } cases[] = {
      {StoreError(db), StoreError::Kind::Sqlite,
       "database error: preference history is append-only: retire the event instead"},
      {StoreError(bare), StoreError::Kind::Sqlite, "database error: database is locked"},
      {StoreError::corrupt("expected value at line 1 column 1"), StoreError::Kind::Corrupt,
       "stored data could not be read: expected value at line 1 column 1"},
      {StoreError::not_found("decision dec-1"), StoreError::Kind::NotFound,
       "decision dec-1 not found"},
      {StoreError::refused("Only an archived comparison can be permanently deleted"),
       StoreError::Kind::Refused, "Only an archived comparison can be permanently deleted"},
      {StoreError(kernel::KernelError::self_comparison(kernel::EventId("ev-1"))),
       StoreError::Kind::Kernel,
       "stored history is not valid: event ev-1 compares a candidate with itself"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.sentence;
    EXPECT_EQ(c.error.message(), c.sentence);
    // The formatter and message() must agree, so an error reads the same in a formatted line as on
    // its own.
    EXPECT_EQ(fmt::format("{}", c.error), c.sentence);
  }
}

TEST(StoreError, CausesAreKeptForSqliteAndKernelOnly) {
  const StoreError db(sqlite::Error{SQLITE_BUSY, SQLITE_BUSY, "locked"});
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(db.sqlite_cause(), nullptr);
  EXPECT_EQ(db.sqlite_cause()->extended_code, SQLITE_BUSY);
  EXPECT_EQ(db.kernel_cause(), nullptr);
  const StoreError k(kernel::KernelError::unknown_candidate(kernel::CandidateId("cand-x")));
  ASSERT_NE(k.kernel_cause(), nullptr);
  EXPECT_EQ(k.kernel_cause()->kind(), kernel::KernelError::Kind::UnknownCandidate);
  // Kinds made from plain text have no underlying error object: both accessors give null, so a
  // caller has to test the pointer first.
  for (const auto& e :
       {StoreError::corrupt("x"), StoreError::not_found("x"), StoreError::refused("x")}) {
    EXPECT_EQ(e.sqlite_cause(), nullptr);
    EXPECT_EQ(e.kernel_cause(), nullptr);
  }
  EXPECT_EQ(StoreError::not_found("candidate c").debug(), "NotFound(\"candidate c\")");
}

TEST(StoreError, JsonFailureBecomesCorruptWithItsPosition) {
  // The key "a" occurs twice. The parser refuses that instead of letting one value win, which
  // yields a genuine error with a position to convert.
  auto doc = support::json::parse("{\"a\":1,\"a\":2}");
  ASSERT_FALSE(doc);
  const StoreError e(doc.error());
  EXPECT_EQ(e.kind(), StoreError::Kind::Corrupt);
  EXPECT_EQ(e.message(), "stored data could not be read: " + doc.error().describe());
  // Only the line and the word "column" are matched, leaving open at which column the parser
  // notices the second key.
  EXPECT_NE(e.message().find(" at line 1 column "), std::string::npos) << e.message();
  // Without a position only the description is carried.
  const StoreError plain(support::json::missing_field("kind"));
  EXPECT_EQ(plain.message(), "stored data could not be read: missing field `kind`");
}

TEST(Tokens, ColumnTextMustBeExactlyAName) {
  using model::MediaKind;
  EXPECT_EQ(as_token(MediaKind::Image).value(), "IMAGE");
  EXPECT_EQ(from_token<MediaKind>("IMAGE").value(), MediaKind::Image);
  EXPECT_EQ(from_token<MediaKind>(as_token(MediaKind::Other).value()).value(), MediaKind::Other);
  // Near misses in case, blanks and quotes are refused like a wholly unknown name: nothing is
  // trimmed or folded before the comparison.
  for (const std::string text : {"image", "", " IMAGE", "IMAGE ", "\"IMAGE\"", "PICTURE"}) {
    auto read = from_token<MediaKind>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), StoreError::Kind::Corrupt);
    // The reader's message names what it met and what it accepts.
    EXPECT_NE(read.error().message().find("unknown variant `" + text + "`"), std::string::npos)
        << read.error().message();
    EXPECT_NE(read.error().message().find("IMAGE"), std::string::npos);
  }
  // A value outside the enumerators has no name, so writing fails instead of storing text that
  // could not be read back.
  EXPECT_FALSE(as_token(static_cast<MediaKind>(99)));
}

TEST(Ids, FreshPrefixedUuids) {
  // Minting needs no open file: only the store's type.
  const auto check = [](const std::string& id, std::string_view prefix, std::size_t length) {
    EXPECT_EQ(id.size(), length) << id;
    EXPECT_TRUE(id.starts_with(prefix)) << id;
    const std::string uuid = id.substr(prefix.size());
    for (std::size_t i = 0; i < uuid.size(); ++i) {
      // Hyphens at these indexes give the 8-4-4-4-12 layout; index 14, checked after the loop, is
      // the first digit of the third group.
      if (i == 8 || i == 13 || i == 18 || i == 23)
        EXPECT_EQ(uuid[i], '-') << id;
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) &&
                    !std::isupper(static_cast<unsigned char>(uuid[i])))
            << id;
    }
    EXPECT_EQ(uuid[14], '4') << id;  // version 4
  };
  auto made = Store::open(":memory:");
  ASSERT_TRUE(made) << made.error().message();
  // The length is the prefix plus 36 characters of UUID: 4 + 36 = 40 here, then 5 + 36 = 41 and 3
  // + 36 = 39.
  check(new_decision_id().value(), "dec-", 40);
  check(new_candidate_id().value(), "cand-", 41);
  check(new_event_id().value(), "ev-", 39);
  EXPECT_NE(new_event_id().value(), new_event_id().value());
}

}  // namespace
}  // namespace parimonde::store

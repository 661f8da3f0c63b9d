/*
 * Writes attribute records through store::Attributes and checks them twice, by reading them back
 * and by raw SQL on the attribute_values table. Calls build a fresh Attributes over the one store
 * of the fixture, so what one call leaves for the next travels through the database and not
 * through the object. The tests cover the round trip, replacement, changes of review state, key
 * order and failed reads. Several of them first alter rows by SQL, to plant an old time or a
 * broken text that the interface itself is not used to write.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/attributes.hpp"
#include "store/store.hpp"
#include "store/tests/attribute_record.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using model::AttributeValue;
using model::AttrValue;
using model::ReviewState;
using model::ValueSource;
using testing::read_from_document;

// Sets only the value and leaves the rest at its defaults, which are stored as source USER and
// state UNREVIEWED with the optional parts absent.
AttributeValue plain(const std::string& text) {
  AttributeValue a;
  a.value = AttrValue::text(text);
  return a;
}

class Attributes : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    // The decision goes in before the two candidates that are filed under it. The second candidate
    // lets tests see that work on c1 leaves c2 alone.
    add_decision("dec-1");
    add_candidate("dec-1", "c1");
    add_candidate("dec-1", "c2");
  }
};

TEST_F(Attributes, RecordsRoundTripWhole) {
  // Having no attributes is a success with an empty result, and a missing key is a success holding
  // nullopt; neither is an error.
  EXPECT_TRUE(store::Attributes(store()).attributes_of("c1").value().empty());
  EXPECT_EQ(store::Attributes(store()).attribute("c1", "price").value(), std::nullopt);

  const AttributeValue full = read_from_document();
  ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", "price", full));
  ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", "colour", plain("green")));
  ASSERT_TRUE(store::Attributes(store()).set_attribute("c2", "price", plain("other")));

  EXPECT_EQ(store::Attributes(store()).attribute("c1", "price").value(), full);
  EXPECT_EQ(store::Attributes(store()).attribute("c1", "colour").value(), plain("green"));
  EXPECT_EQ(store::Attributes(store()).attribute("c1", "Price").value(),
            std::nullopt);  // keys match exactly
  // The value column keeps the amount that was read, 129900 minor units for the quoted 1 299 €,
  // and not the correction of 119900.
  EXPECT_EQ(testing::text_of(conn(),
                             "SELECT value_json FROM attribute_values WHERE "
                             "candidate_id = 'c1' AND key = 'price'"),
            R"({"type":"currency","value":{"minor_units":129900,"code":"EUR"}})");
  // Absent parts are NULL columns, not JSON null.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attribute_values WHERE key = 'colour' AND "
                  "source = 'USER' AND review_state = 'UNREVIEWED' AND source_ref IS NULL AND "
                  "provenance_json IS NULL AND confidence IS NULL AND override_json IS NULL"),
            1);
}

TEST_F(Attributes, SettingAgainReplacesTheWholeRecord) {
  ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", "price", read_from_document()));
  const AttributeValue second = plain("ask again");
  ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", "price", second));
  EXPECT_EQ(count("SELECT COUNT(*) FROM attribute_values WHERE candidate_id = 'c1'"), 1);
  auto read = store::Attributes(store()).attribute("c1", "price").value();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, second);
  EXPECT_EQ(read->review_state, ReviewState::Unreviewed);  // the confirmation is gone
  EXPECT_EQ(read->user_override, std::nullopt);            // and so is the override
  EXPECT_EQ(read->provenance, std::nullopt);
}

TEST_F(Attributes, ReviewStateChangesNothingElse) {
  const AttributeValue full = read_from_document();
  ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", "price", full));
  // An old time is planted so that a fresh stamp can be told from the one set_attribute left.
  run("UPDATE attribute_values SET updated_at = 1");
  ASSERT_TRUE(store::Attributes(store()).set_review_state("c1", "price", ReviewState::Corrected));
  AttributeValue expected = full;
  expected.review_state = ReviewState::Corrected;
  EXPECT_EQ(store::Attributes(store()).attribute("c1", "price").value(), expected);
  EXPECT_GT(count("SELECT updated_at FROM attribute_values"), 1);
  // An unknown key or candidate is a success that changes nothing; the count below stays at 1, so
  // no row is created for it either.
  EXPECT_TRUE(
      store::Attributes(store()).set_review_state("c1", "no such key", ReviewState::Confirmed));
  EXPECT_TRUE(
      store::Attributes(store()).set_review_state("nobody", "price", ReviewState::Confirmed));
  EXPECT_EQ(count("SELECT COUNT(*) FROM attribute_values"), 1);
}

TEST_F(Attributes, KeysComeBackInByteOrder) {
  // Keys go in unsorted. By bytes A is 0x41, B 0x42, a 0x61, b 0x62, z 0x7A, and the two-byte key
  // starts with 0xC3, so it comes last. An order that ignored case would put a next to A.
  for (const char* key : {"b", "a", "B", "\xC3\xA9", "A", "z"})
    ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", key, plain(key)));
  auto attributes = store::Attributes(store()).attributes_of("c1");
  ASSERT_TRUE(attributes) << attributes.error().message();
  std::vector<std::string> keys;
  for (const auto& [key, value] : *attributes) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "a", "b", "z", "\xC3\xA9"}));
}

TEST_F(Attributes, AnUnknownCandidateIsADatabaseError) {
  // Storing for an unknown candidate fails, unlike set_review_state, which succeeds when nothing
  // matches.
  auto set = store::Attributes(store()).set_attribute("nobody", "k", plain("x"));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(Attributes, OneUnreadableRowFailsEveryKeyOfTheCandidate) {
  // Each pair is a column and an SQL literal, quotes included, because the text is pasted straight
  // into the UPDATE below. The cases are names in the wrong case, an unknown value type, valid
  // JSON that is not an object, JSON cut short, and provenance lacking a part.
  const std::pair<const char*, const char*> faults[] = {
      {"source", "'user'"},
      {"review_state", "'confirmed'"},
      {"value_json", "'{\"type\":\"money\",\"value\":1}'"},
      {"value_json", "'\"bare\"'"},
      {"override_json", "'{\"type\":\"text\"'"},
      {"provenance_json", "'{\"document\":\"d\"}'"},  // no quote
  };
  for (const auto& [column, text] : faults) {
    SCOPED_TRACE(std::string(column) + " = " + text);
    ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", "good", plain("fine")));
    // Setting the whole record again also repairs what the previous round broke, so one fault at a
    // time is present.
    ASSERT_TRUE(store::Attributes(store()).set_attribute("c1", "bad", plain("soon broken")));
    ASSERT_TRUE(store::Attributes(store()).set_attribute("c2", "good", plain("fine")));
    run(std::string("UPDATE attribute_values SET ") + column + " = " + text +
        " WHERE candidate_id = 'c1' AND key = 'bad'");
    for (const char* key : {"good", "bad"}) {
      // The intact key fails too: a single-key read reports Corrupt when another row of the same
      // candidate can't be read.
      auto read = store::Attributes(store()).attribute("c1", key);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind(), StoreError::Kind::Corrupt);
    }
    EXPECT_FALSE(store::Attributes(store()).attributes_of("c1"));
    EXPECT_TRUE(
        store::Attributes(store()).attribute("c2", "good"));  // another candidate is unaffected
  }
}

}  // namespace
}  // namespace parimonde::store

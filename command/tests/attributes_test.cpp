// Attribute commands on the road: whole records replaced and restored, a person's value
// over a read one, review states one by one and in a list, and the inverses they log.
#include <gtest/gtest.h>

#include "command/tests/road_fixture.hpp"
#include "command/undo.hpp"
#include "store/attributes.hpp"
#include "store/candidates.hpp"
#include "store/tests/attribute_record.hpp"

namespace parimonde::command {
namespace {

using kernel::CandidateId;
using store::model::AttributeValue;
using store::model::AttrValue;
using store::model::ReviewState;
using store::testing::read_from_document;

// Sets only the value and the review state, leaving the other fields at their defaults. The first
// test relies on this when it expects the source reference, provenance, confidence and override
// columns to be NULL.
AttributeValue typed(const std::string& text) {
  AttributeValue a;
  a.value = AttrValue::text(text);
  a.review_state = ReviewState::Confirmed;
  return a;
}

class Attributes : public testing::Road {
 protected:
  // The base set-up must come first, because put() needs its store. The price is written straight
  // to the store and not through a command, so the log starts empty and row 0 is the first command
  // of the test.
  void SetUp() override {
    Road::SetUp();
    put("price", read_from_document());
  }
  void put(const std::string& key, const AttributeValue& value) {
    ASSERT_TRUE(store::Attributes(store()).set_attribute("A", key, value));
  }
  // Two levels of absence are kept apart: a failed read fails the test, while a key without a
  // record is an ordinary nullopt.
  std::optional<AttributeValue> get(const std::string& key) {
    auto a = store::Attributes(store()).attribute("A", key);
    EXPECT_TRUE(a) << a.error().message();
    return a ? *a : std::nullopt;
  }
  std::optional<ReviewState> state(const std::string& key) {
    const auto a = get(key);
    if (!a) return std::nullopt;
    return a->review_state;
  }
  // The word NULL stands for a row without an inverse, and at() throws if the row itself does not
  // exist.
  std::string inverse(std::size_t row) { return log().at(row).inverse.value_or("NULL"); }
};

TEST_F(Attributes, SettingReplacesTheWholeRecordAndItsInverseBringsItBack) {
  commit_ok(SetAttribute{CandidateId("A"), "colour", typed("green")});
  // There was no colour before, so the way back is to remove the key, not to set an earlier value.
  EXPECT_EQ(inverse(0), R"({"op":"remove_attribute","candidate":"A","key":"colour"})");
  apply_logged_inverse(0);
  EXPECT_EQ(get("colour"), std::nullopt);

  commit_ok(SetAttribute{CandidateId("A"), "price", typed("about a thousand")});
  EXPECT_EQ(get("price"), typed("about a thousand"));
  // A replacement is not a merge: columns the new record leaves out become NULL instead of keeping
  // what the document reading had put there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attribute_values WHERE key = 'price' AND "
                  "source_ref IS NULL AND provenance_json IS NULL AND confidence IS NULL AND "
                  "override_json IS NULL"),
            1);
  EXPECT_EQ(inverse(1),
            Command(SetAttribute{CandidateId("A"), "price", read_from_document()}).to_json());
  apply_logged_inverse(1);
  EXPECT_EQ(get("price"), read_from_document());
}

TEST_F(Attributes, AnOverrideStandsOverTheReadValueAndItsInverseRestoresTheEarlierOne) {
  // In SQL, joining with || gives NULL as soon as one operand is NULL, so this comparison says
  // something only while all seven columns are filled.
  const auto columns = [&] {
    return store::testing::text_of(
        conn(),
        "SELECT value_json || source || source_ref || provenance_json || confidence || "
        "override_json || review_state FROM attribute_values WHERE key = 'price'");
  };
  const std::string before = columns();
  // With the time set to 0 beforehand, finding no row at 0 afterwards proves that the override
  // renewed it, without depending on the clock.
  run("UPDATE attribute_values SET updated_at = 0");
  commit_ok(
      OverrideAttribute{CandidateId("A"), "price", AttrValue::text("1 100 € after haggling")});
  // Everything but the override and the review state is expected to stay as read, the value under
  // the override included.
  auto now = read_from_document();
  now.user_override = AttrValue::text("1 100 € after haggling");
  now.review_state = ReviewState::Corrected;
  EXPECT_EQ(get("price"), now);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attribute_values WHERE updated_at = 0"), 0);
  EXPECT_EQ(store::testing::text_of(
                conn(), "SELECT override_json FROM attribute_values WHERE key = 'price'"),
            R"({"type":"text","value":"1 100 € after haggling"})");
  EXPECT_EQ(inverse(0),
            Command(SetAttribute{CandidateId("A"), "price", read_from_document()}).to_json());
  apply_logged_inverse(0);
  EXPECT_EQ(get("price"), read_from_document());
  EXPECT_EQ(columns(), before);

  // An override needs a record to stand over. The refusal neither logs a row nor creates the key.
  EXPECT_EQ(refusal(OverrideAttribute{CandidateId("A"), "weight", AttrValue::text("2 kg")}),
            "attribute weight on A not found");
  EXPECT_EQ(log().size(), 1u);
  EXPECT_EQ(get("weight"), std::nullopt);
}

TEST_F(Attributes, RemovingAndReviewingAMissingKeyAreRefusedAndRedoSurvives) {
  commit_ok(SetAttribute{CandidateId("A"), "weight", typed("2 kg")});
  ASSERT_TRUE(undo_last(store(), "d1"));
  // Far longer than a message should carry: the refusal quotes the first 64 characters and an
  // ellipsis.
  const std::string key(100'000, 'w');
  const Command missing[] = {
      RemoveAttribute{CandidateId("A"), "weight"},
      SetReviewState{CandidateId("A"), "weight", ReviewState::Confirmed},
  };
  for (const auto& c : missing)
    EXPECT_EQ(refusal(c), "that candidate has no attribute “weight”") << c.op();
  EXPECT_EQ(refusal(RemoveAttribute{CandidateId("A"), key}),
            "that candidate has no attribute “" + key.substr(0, 64) + "…”");
  EXPECT_EQ(log().size(), 1u);
  // The refusals above logged nothing, and so the undone setting of the weight can still be
  // redone. A new command in between would have been another matter for the history.
  ASSERT_TRUE(redo_last(store(), "d1"));
  EXPECT_EQ(get("weight"), typed("2 kg"));

  commit_ok(SetReviewState{CandidateId("A"), "price", ReviewState::Unreviewed});
  EXPECT_EQ(state("price"), ReviewState::Unreviewed);
  commit_ok(RemoveAttribute{CandidateId("A"), "price"});
  EXPECT_EQ(get("price"), std::nullopt);
  // Rows here are 0 for the weight, 1 for the review and 2 for the removal, so the inverses are
  // applied from 2 down to 1.
  EXPECT_EQ(inverse(1), R"({"op":"set_review_state","candidate":"A","key":"price",)"
                        R"("state":"CONFIRMED"})");
  // Removal keeps the record as the review left it; undoing both brings back the original.
  apply_logged_inverse(2);
  EXPECT_EQ(state("price"), ReviewState::Unreviewed);
  apply_logged_inverse(1);
  EXPECT_EQ(get("price"), read_from_document());
}

TEST_F(Attributes, ReviewStatesInAListAreRecordedFromBeforeTheCommand) {
  put("colour", typed("green"));  // CONFIRMED
  // Entries apply in order, so price ends as CORRECTED. Both of its inverse entries say CONFIRMED,
  // since the states are read before the first entry is applied; reading between entries would
  // give the same here but not after a first change to another state. The missing weight is
  // recorded as UNREVIEWED and no record is created for it.
  commit_ok(SetReviewStateEach{CandidateId("A"),
                               {{"colour", ReviewState::Unreviewed},
                                {"weight", ReviewState::Confirmed},
                                {"price", ReviewState::Confirmed},
                                {"price", ReviewState::Corrected}}});
  EXPECT_EQ(state("colour"), ReviewState::Unreviewed);
  EXPECT_EQ(state("price"), ReviewState::Corrected);
  EXPECT_EQ(get("weight"), std::nullopt);
  EXPECT_EQ(inverse(0), R"({"op":"set_review_state_each","candidate":"A","states":[)"
                        R"(["colour","CONFIRMED"],["weight","UNREVIEWED"],)"
                        R"(["price","CONFIRMED"],["price","CONFIRMED"]]})");
  apply_logged_inverse(0);
  EXPECT_EQ(state("colour"), ReviewState::Confirmed);
  EXPECT_EQ(get("price"), read_from_document());
  EXPECT_EQ(get("weight"), std::nullopt);

  commit_ok(SetReviewStateEach{CandidateId("A"), {}});
  EXPECT_EQ(inverse(1), R"({"op":"set_review_state_each","candidate":"A","states":[]})");
}

TEST_F(Attributes, OnlyTheDecisionsOwnCandidatesPassArchivedOnesIncluded) {
  ASSERT_TRUE(store::Candidates(store()).set_archived("A", true));
  // X belongs to d2. The last command has an empty list and is still refused, so the candidate is
  // checked even when there is nothing to change.
  const Command foreign[] = {
      SetAttribute{CandidateId("X"), "price", typed("1")},
      OverrideAttribute{CandidateId("X"), "price", AttrValue::text("1")},
      RemoveAttribute{CandidateId("X"), "price"},
      SetReviewState{CandidateId("X"), "price", ReviewState::Confirmed},
      SetReviewStateEach{CandidateId("X"), {}},
  };
  for (const auto& c : foreign) EXPECT_EQ(refusal(c), "candidate X not found") << c.op();
  EXPECT_TRUE(log().empty());
  commit_ok(SetReviewState{CandidateId("A"), "price", ReviewState::Unreviewed});
  // The store reads an attribute by candidate and key alone.
  commit_ok(SetAttribute{CandidateId("X"), "price", typed("2")}, "d2");
  // The same key was set on X under d2, and the price of A keeps its value, because the candidate
  // is part of what identifies the record.
  EXPECT_EQ(get("price")->value, AttrValue::currency(129900, "EUR"));
}

}  // namespace
}  // namespace parimonde::command

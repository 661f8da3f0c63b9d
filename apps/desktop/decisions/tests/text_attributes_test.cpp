// Typed facts: a person's text becomes the value only where there was none or it was
// already theirs; over a value read from elsewhere it is the override beside it. Undo puts
// the row back as it was; removing or confirming a key that is not there is a step undo
// passes over.
#include "apps/desktop/decisions/text_attributes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/desktop/decisions/tests/guarded_workspace.hpp"
#include "command/history.hpp"
#include "command/undo.hpp"
#include "store/attributes.hpp"

namespace parimonde::desktop::decisions {
namespace {

using kernel::CandidateId;
namespace model = store::model;

class TextAttributes : public testing::GuardedWorkspace {
 protected:
  void SetUp() override {
    GuardedWorkspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
    add_candidate("dec-1", "c-a");
    add_candidate("dec-2", "c-other");
    read_price.value = model::AttrValue::currency(74000, "GBP");
    read_price.source = model::ValueSource::Extracted;
    read_price.source_ref = "page 2";
    read_price.provenance = model::Provenance{"/docs/a.pdf", {}, 2, {}, {}, {}, {"", "£740", ""}};
    read_price.confidence = 0.75;
    read_price.review_state = model::ReviewState::Unreviewed;
  }

  std::optional<model::AttributeValue> row(const std::string& key, const std::string& c = "c-a") {
    auto lock = store().lock();
    auto got = store::Attributes(**lock).attribute(c, key);
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::nullopt;
  }
  void put(const std::string& key, const model::AttributeValue& v) {
    auto lock = store().lock();
    ASSERT_TRUE(store::Attributes(**lock).set_attribute("c-a", key, v));
  }
  void set(const std::string& key, const std::string& text) {
    auto view = set_text_attribute(store(), "dec-1", CandidateId("c-a"), key, text);
    ASSERT_TRUE(view) << view.error().message();
  }
  void undo() {
    auto lock = store().lock();
    auto ok = command::undo_last(**lock, "dec-1");
    ASSERT_TRUE(ok) << ok.error().message();
  }
  std::optional<std::string> undo_label() {
    auto lock = store().lock();
    return command::history_state(**lock, "dec-1")->undo;
  }

  model::AttributeValue read_price;
};

TEST_F(TextAttributes, ANewKeyIsThePersonsOwnConfirmedTextAndUndoRemovesIt) {
  set("price", "£740");  // never read as money
  model::AttributeValue own;
  own.value = model::AttrValue::text("£740");
  own.source = model::ValueSource::User;
  own.review_state = model::ReviewState::Confirmed;
  EXPECT_EQ(row("price"), own);

  set("Price", "about 700");  // another key: letter case counts
  EXPECT_EQ(row("price"), own);
  EXPECT_EQ(row("Price")->value, model::AttrValue::text("about 700"));

  set("price", "£690");  // the person's own value is simply replaced
  own.value = model::AttrValue::text("£690");
  EXPECT_EQ(row("price"), own);

  undo();
  undo();
  undo();
  EXPECT_EQ(row("price"), std::nullopt);
}

TEST_F(TextAttributes, OverAReadValueTheTextIsAnOverrideAndUndoRestoresTheRow) {
  put("price", read_price);
  set("price", "£700");
  model::AttributeValue corrected = read_price;
  corrected.user_override = model::AttrValue::text("£700");
  corrected.review_state = model::ReviewState::Corrected;
  EXPECT_EQ(row("price"), corrected);

  set("price", "£710");  // the second edit replaces only the override
  corrected.user_override = model::AttrValue::text("£710");
  EXPECT_EQ(row("price"), corrected);

  undo();
  undo();
  EXPECT_EQ(row("price"), read_price);

  set("price", "£700");
  auto confirmed = confirm_attribute(store(), "dec-1", CandidateId("c-a"), "price");
  ASSERT_TRUE(confirmed) << confirmed.error().message();
  const model::AttributeValue& shown = confirmed->candidates.front().attributes.front().second;
  EXPECT_EQ(shown.review_state, model::ReviewState::Confirmed);
  EXPECT_EQ(shown.user_override, model::AttrValue::text("£700"));
  EXPECT_EQ(row("price")->value, read_price.value);

  auto removed = remove_text_attribute(store(), "dec-1", CandidateId("c-a"), "price");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->candidates.front().attributes.empty());
  undo();
  EXPECT_EQ(row("price")->user_override, model::AttrValue::text("£700"));
}

TEST_F(TextAttributes, AMissingKeyIsRefusedAndLeavesTheLogAlone) {
  set("size", "big");
  const std::optional<std::string> label = undo_label();
  ASSERT_TRUE(label);
  auto removed = remove_text_attribute(store(), "dec-1", CandidateId("c-a"), "nothing");
  auto confirmed = confirm_attribute(store(), "dec-1", CandidateId("c-a"), "nothing");
  for (const auto* r : {&removed, &confirmed}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().message(), "that candidate has no attribute “nothing”");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM command_log WHERE decision_id = 'dec-1'"), 2);
  EXPECT_EQ(undo_label(), label);
  undo();
  EXPECT_EQ(row("size"), std::nullopt);
}

TEST_F(TextAttributes, ACandidateOfAnotherDecisionIsRefusedByAllThree) {
  const CandidateId other("c-other");
  const std::string refused = "candidate c-other not found";
  auto set = set_text_attribute(store(), "dec-1", other, "k", "v");
  auto removed = remove_text_attribute(store(), "dec-1", other, "k");
  auto confirmed = confirm_attribute(store(), "dec-1", other, "k");
  for (const auto* r : {&set, &removed, &confirmed}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().message(), refused);
  }
  EXPECT_EQ(row("k", "c-other"), std::nullopt);
}

}  // namespace
}  // namespace parimonde::desktop::decisions

// Which planned attributes a re-import writes over the stored ones.
#include <gtest/gtest.h>

#include "apps/desktop/importing/file_facts.hpp"
#include "apps/desktop/importing/refreshable.hpp"
#include "store/attributes.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::desktop::importing {
namespace {

namespace model = store::model;
using model::AttrValue;

// Gives each test a store with decision d and candidate c, the owner of every attribute that
// stored() writes.
class Refreshable : public store::testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("d");
    add_candidate("d", "c");
  }
  void stored(const std::string& key, const model::AttributeValue& v) {
    auto ok = store::Attributes(store()).set_attribute("c", key, v);
    ASSERT_TRUE(ok) << ok.error().message();
  }
};

TEST_F(Refreshable, OnlyChangedImportedValuesWithoutOverride) {
  // Builds equal facts from equal text, so each case below differs from the plan only in what it
  // changes itself.
  auto fact = [](std::string text) { return imported_fact(AttrValue::text(std::move(text))); };
  stored("same", fact("1.0 KB"));
  stored("changed", fact("1.0 KB"));
  auto overridden = fact("1.0 KB");
  // The override alone protects this value: its source is still the imported one, yet the plan's
  // "y" must not replace it.
  overridden.user_override = AttrValue::text("big");
  stored("overridden", overridden);
  auto extracted = fact("x");
  extracted.source = model::ValueSource::Extracted;
  stored("extracted", extracted);
  auto user = fact("x");
  user.source = model::ValueSource::User;
  stored("user", user);
  auto unsure = fact("1.0 KB");
  unsure.confidence = std::numeric_limits<double>::quiet_NaN();
  stored("nan", unsure);
  auto reviewed = fact("1.0 KB");
  reviewed.review_state = model::ReviewState::Unreviewed;
  stored("review", reviewed);

  auto nan_too = fact("1.0 KB");
  // NaN does not equal itself, so the same text with a NaN confidence counts as changed and is
  // kept.
  nan_too.confidence = std::numeric_limits<double>::quiet_NaN();
  model::AttributeList planned = {
      {"new", fact("n")},        {"same", fact("1.0 KB")},   {"changed", fact("2.0 KB")},
      {"overridden", fact("y")}, {"extracted", fact("y")},   {"user", fact("y")},
      {"nan", nan_too},          {"review", fact("1.0 KB")},
  };
  auto kept = refreshable(store(), "c", planned);
  ASSERT_TRUE(kept) << kept.error().message();
  std::vector<std::string> keys;
  for (const auto& [k, v] : *kept) keys.push_back(k);
  // "new" has no stored value, "changed" differs in text and "review" only in its review state.
  // "same" is equal, and the other three are held by an override or by a source that an import may
  // not replace. The plan's order is kept.
  EXPECT_EQ(keys, (std::vector<std::string>{"new", "changed", "nan", "review"}));
  EXPECT_EQ((*kept)[1].second, fact("2.0 KB"));
}

// The reverse of the "extracted" case above: a stored import does not block a planned value whose
// source is Extracted.
TEST_F(Refreshable, ImportedValueGivesWayToExtractedOne) {
  stored("price", imported_fact(AttrValue::text("10")));
  auto extracted = imported_fact(AttrValue::text("12"));
  extracted.source = model::ValueSource::Extracted;
  auto kept = refreshable(store(), "c", {{"price", extracted}});
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].second, extracted);
}

}  // namespace
}  // namespace parimonde::desktop::importing

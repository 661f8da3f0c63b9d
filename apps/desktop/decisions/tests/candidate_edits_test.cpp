// Candidate edits: texts stored as sent and always stamped, archiving one or a selection
// as one undo step, refusals that change nothing, and confirming only what nobody has
// checked or corrected.
#include "apps/desktop/decisions/candidate_edits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/desktop/decisions/tests/guarded_workspace.hpp"
#include "command/undo.hpp"
#include "store/attributes.hpp"

namespace parimonde::desktop::decisions {
namespace {

using kernel::CandidateId;
namespace model = store::model;

// Two decisions are set up so that a candidate can exist and still be refused: c-other is real,
// but belongs to dec-2. The other three are in dec-1, the decision the edits are sent to.
class CandidateEdits : public testing::GuardedWorkspace {
 protected:
  void SetUp() override {
    GuardedWorkspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
    for (const char* id : {"c-a", "c-b", "c-c"}) add_candidate("dec-1", id);
    add_candidate("dec-2", "c-other");
  }
  // Returns a reference into the view, so the view must outlive it. A missing id records a failure
  // and falls back to the first candidate, which lets the test go on but needs a view that is not
  // empty.
  const store::Candidate& in(const DecisionView& view, const std::string& id) {
    for (const store::Candidate& c : view.candidates)
      if (c.id.text() == id) return c;
    ADD_FAILURE() << id;
    return view.candidates.front();
  }
  // Counts dec-1's log entries, so a test can tell a recorded change from a refusal or a change
  // that recorded nothing.
  std::int64_t history() {
    return count("SELECT COUNT(*) FROM command_log WHERE decision_id = 'dec-1'");
  }
  // The lock is local, so it is released before the caller's next call on the store. A failed
  // assertion leaves only this helper, not the test that called it.
  void undo() {
    auto lock = store().lock();
    auto ok = command::undo_last(**lock, "dec-1");
    ASSERT_TRUE(ok) << ok.error().message();
  }
  // An unexpected success becomes the text "accepted", so one string comparison checks both that
  // the edit was refused and why.
  std::string refusal(const Result<DecisionView>& r) {
    return r ? "accepted" : r.error().message();
  }
};

TEST_F(CandidateEdits, UpdateStoresTheTextsAsSentAndAlwaysCountsAsAChange) {
  // Puts every stamp at 1, so any newer time shows as greater without the test knowing the clock.
  run("UPDATE candidates SET updated_at = 1");
  const command::UpdateCandidate texts{CandidateId("c-a"), "  Lake House ", "by the water", "",
                                       std::string("Three rooms.")};
  auto first = update_candidate(store(), "dec-1", texts);
  ASSERT_TRUE(first) << first.error().message();
  const store::Candidate& a = in(*first, "c-a");
  EXPECT_EQ(a.title, "  Lake House ");
  EXPECT_EQ(a.subtitle, "by the water");
  EXPECT_EQ(a.content, "Three rooms.");
  EXPECT_GT(a.updated_at, 1);

  run("UPDATE candidates SET updated_at = 1");
  // Read after the first update, so the difference counts only the second one. The texts are
  // identical, yet the stamp moves off 1 again and exactly one entry is added.
  const std::int64_t before = history();
  auto again = update_candidate(store(), "dec-1", texts);
  ASSERT_TRUE(again);
  EXPECT_GT(in(*again, "c-a").updated_at, 1);
  EXPECT_EQ(history(), before + 1);

  EXPECT_EQ(refusal(update_candidate(store(), "dec-1", {CandidateId("c-other"), "T", {}, "", {}})),
            "candidate c-other not found");
  // A title of nothing but whitespace is refused, although the leading and trailing spaces of "
  // Lake House " were stored untouched.
  EXPECT_EQ(refusal(update_candidate(store(), "dec-1", {CandidateId("c-a"), " \n", {}, "", {}})),
            "a candidate needs a title");
  // c-other still has its old title rather than "T", and the log still stands at before + 1, so
  // neither refusal left a trace.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE title = 'c-other'"), 1);
  EXPECT_EQ(history(), before + 1);
}

TEST_F(CandidateEdits, StatusAndArchivingKeepEachOther) {
  auto considered =
      set_candidate_status(store(), "dec-1", CandidateId("c-a"), store::Status::Considering);
  ASSERT_TRUE(considered) << considered.error().message();
  EXPECT_EQ(in(*considered, "c-a").status, store::Status::Considering);
  EXPECT_EQ(count("SELECT COUNT(*) FROM status_history WHERE candidate_id = 'c-a' AND status = "
                  "'CONSIDERING'"),
            1);

  auto archived = set_candidate_archived(store(), "dec-1", CandidateId("c-a"), true);
  ASSERT_TRUE(archived);
  EXPECT_TRUE(in(*archived, "c-a").archived);
  // Archiving is kept apart from the status: the candidate is archived and still Considering.
  EXPECT_EQ(in(*archived, "c-a").status, store::Status::Considering);
  const std::int64_t before = history();
  EXPECT_TRUE(set_candidate_archived(store(), "dec-1", CandidateId("c-a"), true));  // already so
  // Setting the flag to the value it already has is still recorded, unlike confirming when nothing
  // is left to confirm.
  EXPECT_EQ(history(), before + 1);

  EXPECT_EQ(
      refusal(set_candidate_status(store(), "dec-1", CandidateId("c-other"), store::Status::Inbox)),
      "candidate c-other not found");
  // An id found nowhere gets the same wording as one that belongs to another decision.
  EXPECT_EQ(refusal(set_candidate_archived(store(), "dec-1", CandidateId("c-x"), true)),
            "candidate c-x not found");
}

TEST_F(CandidateEdits, ArchivingASelectionIsOneStepRefusedWhole) {
  // Archives c-b beforehand so the selection is mixed. The archived count then goes from 1 to 3
  // and must return to 1 on undo, not to 0.
  ASSERT_TRUE(set_candidate_archived(store(), "dec-1", CandidateId("c-b"), true));
  const std::vector<CandidateId> all{CandidateId("c-c"), CandidateId("c-a"), CandidateId("c-b")};

  EXPECT_EQ(refusal(set_candidates_archived(store(), "dec-1", {}, true)), "nothing was selected");
  // The list holds a good id, an unknown one and one of another decision. The refusal names c-x,
  // the first of the two bad ids in the order given.
  EXPECT_EQ(refusal(set_candidates_archived(
                store(), "dec-1", {CandidateId("c-a"), CandidateId("c-x"), CandidateId("c-other")},
                false)),
            "candidate c-x not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE archived = 1"), 1);

  auto view = set_candidates_archived(store(), "dec-1", all, true);
  ASSERT_TRUE(view) << view.error().message();
  for (const char* id : {"c-a", "c-b", "c-c"}) EXPECT_TRUE(in(*view, id).archived) << id;
  undo();
  // One undo restores each one's flag as it was.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE archived = 1"), 1);
  // Here the number read is the flag itself, so 1 means c-b is the candidate that stayed archived.
  EXPECT_EQ(count("SELECT archived FROM candidates WHERE id = 'c-b'"), 1);
}

TEST_F(CandidateEdits, ConfirmingTakesOnlyWhatNobodyCheckedOrCorrected) {
  auto value = [](model::ValueSource source, model::ReviewState state) {
    model::AttributeValue a;
    a.value = model::AttrValue::text("read");
    a.source = source;
    a.source_ref = "p. 2";
    a.review_state = state;
    return a;
  };
  // Each row gives a starting value, whether the user overrode it, and the review state expected
  // afterwards. The three unreviewed sources become Confirmed, while the overridden row stays
  // Unreviewed and the corrected one stays Corrected.
  const struct {
    const char* key;
    model::AttributeValue value;
    bool overridden;
    model::ReviewState after;
  } rows[] = {
      {"extracted", value(model::ValueSource::Extracted, model::ReviewState::Unreviewed), false,
       model::ReviewState::Confirmed},
      {"imported", value(model::ValueSource::Imported, model::ReviewState::Unreviewed), false,
       model::ReviewState::Confirmed},
      {"inferred", value(model::ValueSource::AiInferred, model::ReviewState::Unreviewed), false,
       model::ReviewState::Confirmed},
      {"overridden", value(model::ValueSource::Extracted, model::ReviewState::Unreviewed), true,
       model::ReviewState::Unreviewed},
      {"corrected", value(model::ValueSource::Extracted, model::ReviewState::Corrected), false,
       model::ReviewState::Corrected},
  };
  {
    // The inner block ends the lock before confirm_candidate is given the guarded store.
    auto lock = store().lock();
    store::Attributes attributes(**lock);
    for (const auto& r : rows) {
      model::AttributeValue v = r.value;
      if (r.overridden) v.user_override = model::AttrValue::text("mine");
      ASSERT_TRUE(attributes.set_attribute("c-a", r.key, v));
    }
  }
  auto view = confirm_candidate(store(), "dec-1", CandidateId("c-a"));
  ASSERT_TRUE(view) << view.error().message();
  const model::AttributeList& after = in(*view, "c-a").attributes;
  // Checked before the lookups, so that an attribute added by confirming would be noticed as well
  // as one lost.
  ASSERT_EQ(after.size(), std::size(rows));
  for (const auto& r : rows) {
    // Looked up by key, so the test does not depend on the order in which attributes come back.
    auto it =
        std::find_if(after.begin(), after.end(), [&](const auto& kv) { return kv.first == r.key; });
    ASSERT_NE(it, after.end());
    EXPECT_EQ(it->second.review_state, r.after) << r.key;
    EXPECT_EQ(it->second.value, model::AttrValue::text("read")) << r.key;
    EXPECT_EQ(it->second.source, r.value.source) << r.key;
    if (!r.overridden) {  // the view leaves an overridden value's citation out
      EXPECT_EQ(it->second.source_ref, "p. 2") << r.key;
    }
  }

  const std::int64_t before = history();
  // The overridden value is still Unreviewed at this point, but it does not count as something to
  // confirm, so the second call succeeds without a log entry.
  auto nothing_left = confirm_candidate(store(), "dec-1", CandidateId("c-a"));
  ASSERT_TRUE(nothing_left);
  EXPECT_EQ(history(), before) << "nothing to confirm makes no history entry";
  EXPECT_EQ(refusal(confirm_candidate(store(), "dec-1", CandidateId("c-x"))),
            "candidate c-x not found");
}

}  // namespace
}  // namespace parimonde::desktop::decisions

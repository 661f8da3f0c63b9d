// The history CSV: every step of the log with the judgement columns filled from the event
// and its provenance, written to the chosen path.
#include "apps/desktop/export/history.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "apps/desktop/export/tests/exporting_fixture.hpp"
#include "store/provenance.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace fs = std::filesystem;
using desktop::testing::read_all;
using store::model::JudgementProvenance;
using testing::against_golden;

// Ends in a newline because the tests compare whole files with it: a log without steps must give
// exactly these bytes.
const std::string kHeader =
    "step,when,state,action,subject,event_id,left_candidate_id,right_candidate_id,judge,"
    "judge_kind,source,criterion_version,blind,coverage_left,coverage_right,source_opens,"
    "evidence_refs,evidence_data,inference,notes\n";

// Starts from a decision without candidates or answers, so its log has no steps until a test adds
// them.
class HistoryCsv : public testing::Exporting {
 protected:
  void SetUp() override {
    Exporting::SetUp();
    root_ = fs::canonical(files_.path());
    add_decision("dec-1");
  }
  // Returns the bytes of the file after checking the reported path and count. The count leaves out
  // the header. A failed export is recorded and gives an empty string, so the missing outcome is
  // not read.
  std::string written(const std::string& decision, std::uint64_t expected_count) {
    const fs::path out = root_ / "history.csv";
    auto outcome = export_history(store(), decision, out.string());
    EXPECT_TRUE(outcome) << outcome.error().message();
    if (!outcome) return {};
    EXPECT_EQ(*outcome, (ExportOutcome{out.string(), expected_count}));
    return read_all(out);
  }
  support::testing::TempFolder files_;
  fs::path root_;
};

TEST_F(HistoryCsv, AnEmptyLogIsTheHeaderAlone) { EXPECT_EQ(written("dec-1", 0), kHeader); }

TEST_F(HistoryCsv, AnUnknownDecisionWritesNothing) {
  auto outcome = export_history(store(), "dec-9", (root_ / "h.csv").string());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "decision dec-9 not found");
  EXPECT_FALSE(fs::exists(root_ / "h.csv"));
}

TEST_F(HistoryCsv, EveryStepWithWhoJudgedAndWhatTheySaw) {
  add_candidate("dec-1", "cand-1", "Oak");
  add_candidate("dec-1", "cand-2", "=Elm");
  judge("dec-1", "ev-1", "cand-1", "cand-2", "cand-1");
  judge("dec-1", "ev-2", "cand-1", "cand-2", std::nullopt, kernel::Source::AI_SUGGESTED, "model-a",
        true);
  commit("dec-1", command::ArchiveDecision{true});
  {
    JudgementProvenance p;
    // Only side B has a viewing, so coverage_left must stay empty while coverage_right reads
    // 0.500.
    p.sides = {{"B", kernel::CandidateId("cand-2"), 0.5, {}}};
    p.in_place = {
        {kernel::CandidateId("cand-1"), store::model::MediaId("media-2"), 10, 1200},
        {kernel::CandidateId("cand-2"), store::model::MediaId("media-3"), 20, std::nullopt}};
    p.evidence_snapshot = support::json::Value::parse(
        R"({"zeta":1,"candidates":[{"side":"A","candidate_id":"cand-1","evidence":[)"
        R"({"field":"price","locator":"/home/ann/docs/offer.pdf#page=2"},{"field":"none"}]}],)"
        R"("path":"/home/ann/photos/a.jpg"})");
    auto lock = store().lock();
    ASSERT_TRUE(store::Provenance(**lock).record_judgement_provenance("ev-1", p));
  }
  // Fixed times keep the golden file stable: the step with seq 3 gets 3000.
  run("UPDATE command_log SET executed_at = seq * 1000");
  // Two candidates, two answers and the archiving make five steps; the provenance adds none.
  const std::string csv = written("dec-1", 5);
  EXPECT_EQ(csv.substr(0, kHeader.size()), kHeader);
  // In order: not blind, no left coverage, right coverage to three decimals, then the opened
  // files. The second has no time, so it gets no "about" part.
  EXPECT_NE(csv.find(",false,,0.500,\"cand-1 / media-2 about 1200ms; cand-2 / media-3\","),
            std::string::npos)
      << csv;
  against_golden("history.csv", csv);
}

TEST_F(HistoryCsv, AFolderThatTakesNoNewFileGetsTheHistoryInPlace) {
  const fs::path locked = root_ / "locked";
  fs::create_directories(locked);
  // Longer than the header, so writing over it without cutting the file would leave some x behind.
  desktop::testing::write_all(locked / "h.csv", std::string(4000, 'x'));
  // The flag on the folder bars new names in it, while the existing file can still be written.
  if (std::system(("chattr +i " + locked.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "skipped: this file system keeps no immutable flag";
  auto outcome = export_history(store(), "dec-1", (locked / "h.csv").string());
  (void)std::system(("chattr -i " + locked.string()).c_str());
  // Checked only once the flag is off again, or a failure here would leave a folder that cannot be
  // deleted.
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(read_all(locked / "h.csv"), kHeader);
}

}  // namespace
}  // namespace parimonde::desktop::exporting

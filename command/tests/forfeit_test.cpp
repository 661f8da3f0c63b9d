// Forfeiting: what older inverses keep once candidates are removed for good.
#include <gtest/gtest.h>

#include <array>

#include "command/tests/road_fixture.hpp"

namespace parimonde::command {
namespace {

class Forfeit : public testing::Road {};

TEST_F(Forfeit, InversesNamingARemovedCandidateAreTrimmedOrCleared) {
  struct Case {
    std::string inverse;
    std::optional<std::string> after;
  };
  const std::string attribute = R"({"op":"remove_attribute","candidate":"X","key":"price"})";
  // A list loses the entries for X and is cleared once no candidate is left; an inverse about X
  // alone is cleared outright. A trimmed unimport is written out again in full, which is why
  // fields absent from the input, such as attach and roles, appear in the result. Text that does
  // not name X, or whose op is unknown, stays as it was.
  const Case cases[] = {
      {R"({"op":"remove_candidates","candidates":["X","Y"]})",
       R"({"op":"remove_candidates","candidates":["Y"]})"},
      {R"({"op":"remove_candidates","candidates":["X"]})", std::nullopt},
      {R"({"op":"set_archived_each","states":[["X",true],["Y",false],["X",false]]})",
       R"({"op":"set_archived_each","states":[["Y",false]]})"},
      {attribute, std::nullopt},
      {R"({"op":"remove_attribute","candidate":"Y","key":"price"})",
       R"({"op":"remove_attribute","candidate":"Y","key":"price"})"},
      // "readings" is never trimmed, and does not keep an inverse alive.
      {R"({"op":"unimport","removed":["X"],"restored":[],"readings":["notes.md"]})", std::nullopt},
      {R"({"op":"unimport","removed":["Y","X"],"restored":[{"candidate":"X"},{"candidate":"Z"}]})",
       R"({"op":"unimport","removed":["Y"],"restored":[{"candidate":"Z","content":null,)"
       R"("readings":[],"attach":[],"detach":[],"checksums":[],"roles":[],"attributes":[]}],)"
       R"("readings":[],"earlier_readings":[]})"},
      {R"({"op":"retire_event","event":"ev-1","reason":"UNDONE"})",
       R"({"op":"retire_event","event":"ev-1","reason":"UNDONE"})"},
      {R"({"op":"not_a_kind","candidate":"X"})", R"({"op":"not_a_kind","candidate":"X"})"},
  };
  // The command text is the same harmless one in each row, because only the inverse is under test.
  for (const auto& c : cases) hand_row("d2", R"({"op":"note_blind","on":true})", c.inverse);
  // Rows that are not applied, and rows of another decision, are not looked at.
  hand_row("d2", R"({"op":"note_blind","on":true})", attribute, "undone");
  // This and the undone row hold the very inverse that is cleared in an applied row of d2, so only
  // the state or the decision can be what spares them.
  hand_row("d1", R"({"op":"note_blind","on":true})", attribute);

  const std::array removed{kernel::CandidateId("X")};
  auto ok = execute::forfeit_inverses_naming(store(), "d2", removed);
  ASSERT_TRUE(ok) << ok.error().message();

  const auto rows = log("d2");
  // One more than the cases, for the undone row, which was added last and is checked through
  // back().
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i].inverse, cases[i].after) << cases[i].inverse;
    EXPECT_EQ(rows[i].state, "applied");
  }
  EXPECT_EQ(rows.back().inverse, attribute);
  EXPECT_EQ(log("d1")[0].inverse, attribute);
}

TEST_F(Forfeit, AFailingStepAlsoUndoesTheForfeiting) {
  const std::string archive = R"({"op":"set_archived_each","states":[["A",false],["B",true]]})";
  const std::string status = R"({"op":"set_status","candidate":"A","status":"INBOX"})";
  hand_row("d1", R"({"op":"note_blind","on":true})", archive);
  hand_row("d1", R"({"op":"note_blind","on":true})", status);
  // Taken after the planted rows, so comparing it with the later log checks their inverses as well
  // as the absence of a new row.
  const auto before = log();
  auto failed = commit_with(store(), "d1", RemoveCandidate{kernel::CandidateId("A")},
                            [](store::Store&) -> store::Result<void> {
                              // The step reports a refusal of its own, so the error that comes out
                              // can be told from one raised by the removal. The removal, the
                              // trimmed inverses and the log row must all go back together.
                              return std::unexpected(store::StoreError::refused("step failed"));
                            });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "step failed");
  EXPECT_EQ(log(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE id = 'A'"), 1);
  // The same command with a step that succeeds forfeits.
  ASSERT_TRUE(commit_with(store(), "d1", RemoveCandidate{kernel::CandidateId("A")},
                          [](store::Store&) -> store::Result<void> { return {}; }));
  const auto rows = log();
  // The two planted rows and the removal. Archiving A and B shrinks to the entry for B, while the
  // status of A has nothing left to act on and is cleared.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].inverse, R"({"op":"set_archived_each","states":[["B",true]]})");
  EXPECT_EQ(rows[1].inverse, std::nullopt);
}

TEST_F(Forfeit, WithoutKeepsTheOrderOfWhatStays) {
  using kernel::CandidateId;
  const std::array removed{CandidateId("b"), CandidateId("d")};
  // From d, a, b, c, a the ids d and b go, leaving a, c, a. The second a stays, so repeats are not
  // merged, and the order of the removed list plays no part.
  EXPECT_EQ(execute::without({CandidateId("d"), CandidateId("a"), CandidateId("b"),
                              CandidateId("c"), CandidateId("a")},
                             removed),
            (std::vector{CandidateId("a"), CandidateId("c"), CandidateId("a")}));
}

}  // namespace
}  // namespace parimonde::command

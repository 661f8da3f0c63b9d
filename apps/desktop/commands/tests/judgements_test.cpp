// The answering and pair commands through the router: their argument tables, what each
// answers, and the sentences of the bodies passing through unchanged.
#include "apps/desktop/commands/judgements.hpp"

#include <gtest/gtest.h>

#include <string>

#include "apps/desktop/commands/tests/routed.hpp"
#include "command/execute.hpp"

namespace parimonde::desktop::commands {
namespace {

class Judgements : public testing::Routed {
 protected:
  Judgements() {
    add_decision("dec-1", "Takes");
    auto lock = state->store->lock();
    for (const char* id : {"c-a", "c-b"})
      EXPECT_TRUE(
          command::commit(**lock, "dec-1", command::AddCandidate{kernel::CandidateId(id), id}));
  }

  std::string view() { return call("decision_view", R"({"decision":"dec-1"})"); }
};

TEST_F(Judgements, AnswersAreReadByTheirArgumentTables) {
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b",)"
                                  R"("winner":null,"inPlace":false})"),
            "refused invalid args `blind` for command `record_choice`: command record_choice "
            "missing required key blind");
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b",)"
                                  R"("blind":false,"inPlace":false,"sides":[{"position":"A",)"
                                  R"("candidate":"c-a","coverage":1,"items":[{"media":"c-a",)"
                                  R"("kind":"TEXT","coverage":1}]}]})"),
            "refused invalid args `sides` for command `record_choice`: missing field `seen`");
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b",)"
                                  R"("blind":false,"inPlace":false,"sides":[{"position":"A",)"
                                  R"("candidate":"c-a","items":[]}]})"),
            "refused invalid args `sides` for command `record_choice`: missing field `coverage`");
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-a",)"
                                  R"("blind":false,"inPlace":false})"),
            "refused a candidate cannot be compared with itself");

  const std::string answered =
      call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b","winner":"c-b",)"
                            R"("blind":true,"inPlace":false,"positionA":null,"sides":null})");
  EXPECT_EQ(answered, view());
  EXPECT_NE(answered.find(R"("direct_relations":1,)"), std::string::npos) << answered;

  EXPECT_EQ(call("note_blind", R"({"decision":"dec-1","on":true})"), "ok null");
  EXPECT_EQ(call("note_blind", R"({"decision":"dec-1","on":"yes"})").substr(0, 64),
            "refused invalid args `on` for command `note_blind`: invalid type");
  const std::string skipped =
      call("skip_comparison", R"({"decision":"dec-1","left":"c-a","right":"c-b"})");
  EXPECT_EQ(skipped, view());
  EXPECT_EQ(call("retire_event", R"({"decision":"dec-1","eventId":"ev-none"})"),
            "refused event ev-none not found");
}

TEST_F(Judgements, PairsAnswerTheirRecords) {
  EXPECT_EQ(call("pair_standing", R"({"decision":"dec-1","a":"c-a","b":"c-b"})"),
            R"(ok {"relation":"UNKNOWN","witness":null})");
  EXPECT_EQ(call("pair_standing", R"({"decision":"dec-1","a":"c-a","b":"c-q"})"),
            "refused candidate c-q is not part of this decision");
  EXPECT_EQ(call("comparison_note", R"({"decision":"dec-1","left":"c-a","right":"c-b"})"),
            "ok null");
  const std::string saved = call(
      "set_comparison_note", R"({"decision":"dec-1","left":"c-a","right":"c-b","note":" dry "})");
  EXPECT_EQ(saved, view());
  EXPECT_EQ(call("comparison_note", R"({"decision":"dec-9","left":"c-b","right":"c-a"})"),
            "ok null");
  EXPECT_EQ(call("comparison_note", R"({"decision":"dec-1","left":"c-b","right":"c-a"})"),
            R"(ok "dry")");
  EXPECT_EQ(call("set_comparison_note", R"({"decision":"dec-1","left":"c-a","right":"c-a",)"
                                        R"("note":"x"})"),
            "refused a comparison note names two different candidates");
  EXPECT_EQ(call("historical_conflicts", R"({"decision":"dec-1"})"), "ok []");
}

}  // namespace
}  // namespace parimonde::desktop::commands

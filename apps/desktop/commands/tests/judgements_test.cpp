// The answering and pair commands through the router: their argument tables, what each
// answers, and the sentences of the bodies passing through unchanged.
#include "apps/desktop/commands/judgements.hpp"

#include <gtest/gtest.h>

#include <string>

#include "apps/desktop/commands/tests/routed.hpp"
#include "command/execute.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

// Each test starts with one decision of two candidates and no judgement between them. The
// candidates are committed straight to the store, so the router sees only the calls under test.
class Judgements : public testing::Routed {
 protected:
  Judgements() {
    add_decision("dec-1", "Takes");
    // Held to the end of the constructor, and so free again before a test makes its first call.
    auto lock = state->store->lock();
    for (const char* id : {"c-a", "c-b"})
      EXPECT_TRUE(
          command::commit(**lock, "dec-1", command::AddCandidate{kernel::CandidateId(id), id}));
  }

  // Names no held view, so it is answered whole. Commands that answer with the view are compared
  // with it byte for byte, which shows that they answer the state after their change.
  std::string view() { return call("decision_view", R"({"decision":"dec-1"})"); }
};

TEST_F(Judgements, AnswersAreReadByTheirArgumentTables) {
  // `winner` is null but present, and the complaint is about `blind`, which is left out: a null
  // winner passes the reading.
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b",)"
                                  R"("winner":null,"inPlace":false})"),
            "refused invalid args `blind` for command `record_choice`: command record_choice "
            "missing required key blind");
  // The side is complete and its one item lacks `seen`. The refusal names the outer argument
  // first, then the missing inner field.
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b",)"
                                  R"("blind":false,"inPlace":false,"sides":[{"position":"A",)"
                                  R"("candidate":"c-a","coverage":1,"items":[{"media":"c-a",)"
                                  R"("kind":"TEXT","coverage":1}]}]})"),
            "refused invalid args `sides` for command `record_choice`: missing field `seen`");
  // Here the side itself lacks `coverage`; its empty list of items draws no complaint.
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b",)"
                                  R"("blind":false,"inPlace":false,"sides":[{"position":"A",)"
                                  R"("candidate":"c-a","items":[]}]})"),
            "refused invalid args `sides` for command `record_choice`: missing field `coverage`");
  // The arguments read well this time, so the sentence comes from the body and carries no mention
  // of an argument.
  EXPECT_EQ(call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-a",)"
                                  R"("blind":false,"inPlace":false})"),
            "refused a candidate cannot be compared with itself");

  // `positionA` and `sides` are given as null and accepted, just as they may be left out in the
  // refused call above.
  const std::string answered =
      call("record_choice", R"({"decision":"dec-1","left":"c-a","right":"c-b","winner":"c-b",)"
                            R"("blind":true,"inPlace":false,"positionA":null,"sides":null})");
  EXPECT_EQ(answered, view());
  // A count of 1 also shows that none of the refused calls before it left a judgement behind.
  EXPECT_NE(answered.find(R"("direct_relations":1,)"), std::string::npos) << answered;

  EXPECT_EQ(call("note_blind", R"({"decision":"dec-1","on":true})"), "ok null");
  // The first 64 characters end right after "invalid type", so the rest of the sentence is left
  // open.
  EXPECT_EQ(call("note_blind", R"({"decision":"dec-1","on":"yes"})").substr(0, 64),
            "refused invalid args `on` for command `note_blind`: invalid type");
  const std::string skipped =
      call("skip_comparison", R"({"decision":"dec-1","left":"c-a","right":"c-b"})");
  EXPECT_EQ(skipped, view());
  EXPECT_EQ(call("retire_event", R"({"decision":"dec-1","eventId":"ev-none"})"),
            "refused event ev-none not found");
}

// The page says which view it holds: its first read is answered whole with a revision, a
// judgement over it sends both candidates by place with their new standings, the same view
// again is one run of places, and a held view that is not a count refuses the judgement
// before it is made.
TEST_F(Judgements, APageHoldingAViewIsAnsweredWhatMoved) {
  namespace json = support::json;
  auto answer = [&](const std::string& name, const std::string& args) {
    const std::string got = call(name, args);
    EXPECT_TRUE(got.starts_with("ok ")) << got;
    return json::parse(got.substr(3)).value().take_root();
  };
  // A held view of 0 stands for holding none: the answer has no `since` and lists both candidates.
  const json::Value first = answer("decision_view", R"({"decision":"dec-1","held":0})");
  EXPECT_FALSE(first.contains("since"));
  EXPECT_EQ(first["candidates"].size(), 2u);
  // Kept as text so that it can be spliced into the arguments twice, once in quotes to be refused
  // and once as a number.
  const std::string held = std::to_string(first["revision"].get<std::uint64_t>());
  const std::string choice =
      R"({"decision":"dec-1","left":"c-a","right":"c-b","winner":"c-a","blind":false,)"
      R"("inPlace":false,"held":)";
  EXPECT_EQ(call("record_choice", choice + "\"" + held + "\"}"),
            "refused invalid args `held` for command `record_choice`: invalid type: string \"" +
                held + "\", expected u64");
  // Still 0: `held` is read before the judgement is made, so the refusal leaves the decision as it
  // was.
  EXPECT_NE(view().find(R"("direct_relations":0,)"), std::string::npos);

  // The same choice with the number unquoted. `since` repeats the revision the page held, which
  // tells it what the changes are to be laid over.
  const json::Value change = answer("record_choice", choice + held + "}");
  EXPECT_EQ(std::to_string(change["since"].get<std::uint64_t>()), held);
  EXPECT_EQ(json::write(change["candidates"]),
            R"([{"at":0,"standing":{"direct_comparisons":1,"unresolved":0,"in_conflict":false}},)"
            R"({"at":1,"standing":{"direct_comparisons":1,"unresolved":0,"in_conflict":false}}])");
  // Asks with the revision the last answer gave. Nothing has moved since, so both candidates fall
  // into one run starting at place 0.
  const json::Value again = answer(
      "decision_view",
      R"({"decision":"dec-1","held":)" + std::to_string(change["revision"].get<std::uint64_t>()) +
          "}");
  EXPECT_EQ(json::write(again["candidates"]), "[[0,2]]");
}

TEST_F(Judgements, PairsAnswerTheirRecords) {
  // With no judgement made there is no relation and nothing to witness it, which is an answer; a
  // candidate outside the decision is a refusal.
  EXPECT_EQ(call("pair_standing", R"({"decision":"dec-1","a":"c-a","b":"c-b"})"),
            R"(ok {"relation":"UNKNOWN","witness":null})");
  EXPECT_EQ(call("pair_standing", R"({"decision":"dec-1","a":"c-a","b":"c-q"})"),
            "refused candidate c-q is not part of this decision");
  EXPECT_EQ(call("comparison_note", R"({"decision":"dec-1","left":"c-a","right":"c-b"})"),
            "ok null");
  // The note is sent with a space on either side and read back below as "dry", so it is trimmed on
  // the way in.
  const std::string saved = call(
      "set_comparison_note", R"({"decision":"dec-1","left":"c-a","right":"c-b","note":" dry "})");
  EXPECT_EQ(saved, view());
  // An unknown decision answers null, the same as a pair without a note, and is not refused.
  EXPECT_EQ(call("comparison_note", R"({"decision":"dec-9","left":"c-b","right":"c-a"})"),
            "ok null");
  // Read with the sides swapped from how it was saved: the note belongs to the pair, whichever
  // candidate is on the left.
  EXPECT_EQ(call("comparison_note", R"({"decision":"dec-1","left":"c-b","right":"c-a"})"),
            R"(ok "dry")");
  EXPECT_EQ(call("set_comparison_note", R"({"decision":"dec-1","left":"c-a","right":"c-a",)"
                                        R"("note":"x"})"),
            "refused a comparison note names two different candidates");
  EXPECT_EQ(call("historical_conflicts", R"({"decision":"dec-1"})"), "ok []");
}

}  // namespace
}  // namespace parimonde::desktop::commands

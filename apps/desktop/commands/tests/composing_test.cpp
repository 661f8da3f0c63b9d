// The evidence-layer commands through the router, over a decision whose answers were
// recorded through the command log: the owner's, and remote judges' with the slices
// their attribution names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/commands/tests/workspace_fixture.hpp"
#include "command/candidate_kinds.hpp"
#include "command/execute.hpp"
#include "command/judgement_kinds.hpp"

namespace parimonde::desktop::commands::testing {
namespace {

using kernel::CandidateId;
using kernel::EventId;

// Candidates and answers are committed straight to the command log for "dec-1", while the view,
// the history and the rule go through the router.
class Composing : public WorkspaceFixture {
 protected:
  // A failed ASSERT ends only this helper, not the test that called it. The lock is let go on
  // return, so a later router call does not find the store still held here.
  void commit(command::Command c) {
    auto workspace = state->store->lock();
    ASSERT_TRUE(workspace);
    auto done = command::commit(**workspace, "dec-1", std::move(c));
    ASSERT_TRUE(done) << done.error().message();
  }
  void candidates(std::initializer_list<const char*> ids) {
    for (const char* id : ids) commit(command::AddCandidate{CandidateId(id), id});
  }
  // `winner` empty: a tie. `judge` empty: the owner's own answer.
  void answer(const std::string& id, const std::string& left, const std::string& right,
              const std::string& winner, const std::string& judge = {},
              std::vector<std::string> slice = {}) {
    // A slice counts only together with a judge: without one, judged_by stays unset and the slice
    // is dropped.
    command::RecordPreference r;
    r.event = EventId(id);
    r.left = CandidateId(left);
    r.right = CandidateId(right);
    r.outcome =
        winner.empty() ? kernel::Outcome::tie() : kernel::Outcome::preferred(CandidateId(winner));
    if (!judge.empty()) r.judged_by = kernel::Attribution{judge, 1, std::move(slice)};
    commit(std::move(r));
  }
  void store_rule(const std::string& text) {
    // Writes the column directly, past set_composition and the command log, so a text that does
    // not read as a rule can still be put in the row.
    run("UPDATE decisions SET composition = ?2 WHERE id = ?1", std::string("dec-1"), text);
  }
  // The history line of the decision's newest step.
  std::string newest_step() {
    // Takes the first summary in the answer, which relies on the history listing its newest step
    // first. The text ends at the next quote mark, so a summary with an escaped quote inside would
    // come back cut short.
    const std::string history = call("decision_history", R"({"decision":"dec-1"})");
    const std::string key = R"("summary":")";
    const std::size_t from = history.find(key) + key.size();
    return history.substr(from, history.find('"', from) - from);
  }
  std::string layered() { return call("layered_view", R"({"decision":"dec-1"})"); }
  std::string state_of(const std::string& policy) {
    // The policy is spliced in as raw JSON, so a test can send null or an object with a field left
    // out as easily as a whole rule.
    return call("set_composition", R"({"decision":"dec-1","policy":)" + policy + "}");
  }
};

TEST_F(Composing, LayeredViewOfAnswersFromEveryKindOfJudge) {
  candidates({"a", "b", "c", "z"});
  answer("o1", "a", "b", "a");                    // everything
  answer("n0", "a", "b", "a", "ann", {"audio"});  // audio: ann changes her mind,
  // The same judge answers the same pair in the same slice again, so n0 still counts as an answer
  // but is superseded: audio reports two answers, one superseded event and one direct relation,
  // the tie.
  answer("n1", "a", "b", "", "ann", {"audio"});   //   the later answer counts
  answer("i1", "b", "c", "b", "ivy", {"image"});  // image: b over c over a,
  // These two direct relations leave no pair of a, b and c open once b over a is inferred, which
  // makes image the one layer with a TOTAL_ORDER.
  answer("i2", "c", "a", "c", "ivy", {"image"});  //   so b over a by inference
  answer("t3", "a", "b", "b", "tom", {"text"});   // withdrawn below
  answer("t4", "b", "c", "b", "tia", {"text"});   // text splits on b and c
  // With tia putting b over c and ted putting c over b, text reports a CYCLE with one edge for
  // each event. Two different judges hold the two sides, so within_one_party is false.
  answer("t5", "c", "b", "c", "ted", {"text"});
  answer("t6", "a", "z", "z", "tom", {"text"});  // z is archived below
  // Layer names keep their case: "TEXT" and "text" come out as two layers, and only the lower-case
  // one lists the sense TEXT and is addressable.
  answer("x1", "a", "c", "a", "max", {"TEXT"});  // a layer no sense names
  // The withdrawn answer moves to text's retired_relations and no longer counts among its answers.
  commit(command::RetireEvent{EventId("t3"), store::RetirementReason::UserWithdrawn});
  // Archiving z takes t6 out of the view too, so text counts only t4 and t5. Both answers tom
  // gave, t3 and t6, are then gone, and he is not among its judge_names.
  commit(command::SetArchived{CandidateId("z"), true});

  // The whole answer is compared as text, so the order of keys counts. Members are positions in
  // the candidates list: image's rows [1], [2], [0] read b, c, a. Layers stand in byte order,
  // which puts TEXT before audio. Only a and b are listed as a disagreement: audio says neither,
  // everything says a, image says b by inference, and text, without t3, is a SKIP.
  EXPECT_EQ(
      layered(),
      "ok "
      R"({"policy":{"policy":"unanimous"},"stated":false,"candidates":["a","b","c"],)"
      R"("layers":[{"layer":"TEXT","senses":[],)"
      R"("ranking":{"goal":{"goal":"rank_all"},"status":{"status":"PARTIAL_ORDER"},)"
      R"("rows":[{"from":1,"to":3,"kind":"UNRESOLVED","members":[0,1,2]}],)"
      R"("stats":{"candidates":3,"direct_relations":1,"superseded_events":0,)"
      R"("inferred_relations":0,"unresolved_pairs":2,"conflicted_pairs":0,"skipped_pairs":0,)"
      R"("conflicts":0,"retired_relations":0},"conflicts":[]},"answers":1,"judges":1,)"
      R"("judge_names":["max"],"addressable":false},{"layer":"audio","senses":["AUDIO"],)"
      R"("ranking":{"goal":{"goal":"rank_all"},"status":{"status":"PARTIAL_ORDER"},)"
      R"("rows":[{"from":1,"to":3,"kind":"UNRESOLVED","members":[0,1,2]}],)"
      R"("stats":{"candidates":3,"direct_relations":1,"superseded_events":1,)"
      R"("inferred_relations":0,"unresolved_pairs":2,"conflicted_pairs":0,"skipped_pairs":0,)"
      R"("conflicts":0,"retired_relations":0},"conflicts":[]},"answers":2,"judges":1,)"
      R"("judge_names":["ann"],"addressable":true},{"layer":"everything","senses":[],)"
      R"("ranking":{"goal":{"goal":"rank_all"},"status":{"status":"PARTIAL_ORDER"},)"
      R"("rows":[{"from":1,"to":3,"kind":"UNRESOLVED","members":[0,1,2]}],)"
      R"("stats":{"candidates":3,"direct_relations":1,"superseded_events":0,)"
      R"("inferred_relations":0,"unresolved_pairs":2,"conflicted_pairs":0,"skipped_pairs":0,)"
      R"("conflicts":0,"retired_relations":0},"conflicts":[]},"answers":1,"judges":1,)"
      R"("judge_names":[""],"addressable":false},{"layer":"image","senses":["IMAGE"],)"
      R"("ranking":{"goal":{"goal":"rank_all"},"status":{"status":"TOTAL_ORDER"},)"
      R"("rows":[{"from":1,"to":1,"kind":"RESOLVED","members":[1]},{"from":2,"to":2,)"
      R"("kind":"RESOLVED","members":[2]},{"from":3,"to":3,"kind":"RESOLVED",)"
      R"("members":[0]}],"stats":{"candidates":3,"direct_relations":2,"superseded_events":0,)"
      R"("inferred_relations":1,"unresolved_pairs":0,"conflicted_pairs":0,"skipped_pairs":0,)"
      R"("conflicts":0,"retired_relations":0},"conflicts":[]},"answers":2,"judges":1,)"
      R"("judge_names":["ivy"],"addressable":true},{"layer":"text","senses":["TEXT"],)"
      R"("ranking":{"goal":{"goal":"rank_all"},"status":{"status":"CYCLIC"},"rows":[{"from":1,)"
      R"("to":3,"kind":"CONFLICTED","members":[0,1,2]}],"stats":{"candidates":3,)"
      R"("direct_relations":2,"superseded_events":0,"inferred_relations":0,)"
      R"("unresolved_pairs":2,"conflicted_pairs":1,"skipped_pairs":0,"conflicts":1,)"
      R"("retired_relations":1},"conflicts":[{"kind":"CYCLE","members":["b","c"],)"
      R"("edges":[{"event_id":"t5","source":"USER","context":null,"assertion":"preference",)"
      R"("higher":"c","lower":"b"},{"event_id":"t4","source":"USER","context":null,)"
      R"("assertion":"preference","higher":"b","lower":"c"}],"within_one_party":false}]},)"
      R"("answers":2,"judges":2,"judge_names":["ted","tia"],"addressable":true}],)"
      R"("disagreements":[{"left":"a","right":"b","said":[{"layer":"audio","verdict":"EQUAL",)"
      R"("for_left":0,"for_right":0,"level":1,"declined":0,"inferred":false},)"
      R"({"layer":"everything","verdict":"LEFT","for_left":1,"for_right":0,"level":0,)"
      R"("declined":0,"inferred":false},{"layer":"image","verdict":"RIGHT","for_left":0,)"
      R"("for_right":0,"level":0,"declined":0,"inferred":true},{"layer":"text",)"
      R"("verdict":"SKIP","for_left":0,"for_right":0,"level":0,"declined":0,"inferred":true}],)"
      R"("dominance":"TRADE_OFF","composed":{"composed":"disagreed",)"
      R"("because":"audio says neither, everything says the first, image says the second",)"
      R"("said":[{"judge":"ann","slice":["AUDIO"],"verdict":"EQUAL"},{"judge":"","slice":[],)"
      R"("verdict":"LEFT"},{"judge":"","slice":["IMAGE"],"verdict":"RIGHT"}]}}],)"
      R"("dominated":["a","c"],"compared":1,"cancelled":1,"unplaceable":1})");
}

// The start of an answer, up to and including "stated".
std::string stated_as(const std::string& answer) {
  // An answer without that key, such as a refusal, comes back whole, because find gives npos and
  // substr then takes everything. The cut falls before the comma, so the expected texts end
  // without a closing brace.
  return answer.substr(0, answer.find(",\"candidates\""));
}

// A stored text that does not read whole as a known rule falls back to unanimous with stated
// false, and the view is still answered. White space after the JSON is accepted, a trailing x is
// not, and "most" is no known policy.
TEST_F(Composing, AStoredRuleIsStatedOnlyWhenItReadsWhole) {
  candidates({"a", "b"});
  answer("o1", "a", "b", "a");
  answer("t1", "a", "b", "b", "tia", {"text"});
  const std::string unanimous = R"(ok {"policy":{"policy":"unanimous"},"stated":false)";
  const struct {
    std::string stored;
    std::string answer;
  } cases[] = {
      {"{\"policy\":\"majority\"}  \n", R"(ok {"policy":{"policy":"majority"},"stated":true)"},
      {R"({"policy":"majority"}x)", unanimous},
      {R"({"policy":"most"})", unanimous},
      {"", unanimous},
  };
  for (const auto& c : cases) {
    store_rule(c.stored);
    EXPECT_EQ(stated_as(layered()), c.answer) << c.stored;
  }
  // The stored rule also decides the outcome: o1 says a in everything and t1 says b in text, so a
  // majority finds one slice on each side and the pair stays disagreed.
  store_rule(R"({"policy":"majority"})");
  EXPECT_NE(layered().find(
                R"("composed":{"composed":"disagreed","because":"the slices split 1 against 1",)"),
            std::string::npos);
}

TEST_F(Composing, StatingARuleIsAStepOfTheHistory) {
  candidates({"a", "b"});
  EXPECT_EQ(stated_as(state_of(R"({"policy":"majority"})")),
            R"(ok {"policy":{"policy":"majority"},"stated":true)");
  EXPECT_EQ(newest_step(), "Compose by majority");
  EXPECT_EQ(stated_as(state_of(R"({"policy":"unanimous"})")),
            R"(ok {"policy":{"policy":"unanimous"},"stated":false)");
  // Stating unanimous, the rule used when none is stored, leaves the column NULL, which is why the
  // answer says stated false. It is still a step of the history with a summary of its own.
  EXPECT_EQ(count("SELECT COUNT(*) FROM decisions WHERE id = 'dec-1' AND composition IS NULL"), 1);
  EXPECT_EQ(newest_step(), "Compose only where the evidence agrees");
  // Undoing that step brings back the rule before it, majority, and not the default.
  ASSERT_EQ(call("undo_last", R"({"decision":"dec-1"})").substr(0, 3), "ok ");
  EXPECT_EQ(stated_as(layered()), R"(ok {"policy":{"policy":"majority"},"stated":true)");

  // Counted after the undo, so the three refusals below (a null policy, a veto without its `then`,
  // an unknown decision) are shown to add nothing to the log.
  const std::int64_t steps = count("SELECT COUNT(*) FROM command_log");
  EXPECT_EQ(state_of("null"),
            "refused invalid args `policy` for command `set_composition`: invalid type: null, "
            "expected internally tagged enum Policy");
  EXPECT_EQ(state_of(R"({"policy":"veto","sense":"TEXT"})"),
            "refused invalid args `policy` for command `set_composition`: missing field `then`");
  EXPECT_EQ(call("set_composition", R"({"decision":"dec-9","policy":{"policy":"majority"}})"),
            "refused decision dec-9 not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM command_log"), steps);
  EXPECT_EQ(stated_as(layered()), R"(ok {"policy":{"policy":"majority"},"stated":true)");
}

TEST_F(Composing, AStatedRuleIsAnsweredAsStored) {
  candidates({"a", "b"});
  // A sense may stand alone, as "TEXT", or in a list, as ["TEXT"], and a weight may be 0. Each
  // form has to come back character for character, not rewritten into the other.
  const std::string rules[] = {
      R"({"policy":"weighted","weights":[["TEXT",3],[["AUDIO","VIDEO"],1],[["TEXT"],0]]})",
      R"({"policy":"in_order","order":[["IMAGE","TEXT"],"AUDIO"]})",
      R"({"policy":"veto","sense":"TEXT","then":{"policy":"unanimous"}})",
  };
  for (const std::string& rule : rules) {
    const std::string stated = "ok {\"policy\":" + rule + ",\"stated\":true";
    EXPECT_EQ(stated_as(state_of(rule)), stated);
    // The second check asks for the view afresh, so the rule is shown to survive being stored and
    // read back, not just echoed by the command that set it.
    EXPECT_EQ(stated_as(layered()), stated);
  }
}

}  // namespace
}  // namespace parimonde::desktop::commands::testing

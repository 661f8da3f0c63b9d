// Decision-settings commands on the road: the refusals, the stored forms, the inverses
// that carry the value before, the criterion's version, and a decision that is not there.
#include <gtest/gtest.h>

#include "command/tests/road_fixture.hpp"

namespace parimonde::command {
namespace {

using testing::LogRow;

// Drives the settings commands against a real workspace and compares what they leave behind: the
// decision's stored value, the text of the log rows and the sentence of a refusal. Commands come
// either from structs built in place or from JSON through stored(), then go through the fixture's
// commit, which writes the value and a log row holding the inverse. Tests pick rows by index, so a
// number such as log()[2] depends on the commits made earlier in the same test. Refused commands
// take no index, and neither does an inverse applied with apply_logged_inverse(), since that goes
// to execute::apply directly.
class SettingCommands : public testing::Road {
 protected:
  // A command from its stored text.
  static Command stored(std::string_view text) {
    // A function that returns a value cannot use ASSERT, so a text that does not read is recorded
    // as a failure here and an empty SetCardKeys stands in to let the test go on.
    auto read = Command::from_json(text);
    EXPECT_TRUE(read) << text << ": " << read.error().message();
    return read ? std::move(*read) : Command(SetCardKeys{});
  }
  // The column name is spliced into the SQL because a bound parameter can only stand for a value.
  // SQL NULL comes back as the word NULL, which is how the tests tell an unset column from an
  // empty string.
  std::string column(const std::string& name, const std::string& decision = "d1") {
    return store::testing::text_of(
        conn(),
        "SELECT COALESCE(" + name + ", 'NULL') FROM decisions WHERE id = '" + decision + "'");
  }
  std::int64_t archived() { return count("SELECT archived FROM decisions WHERE id = 'd1'"); }
  std::int64_t version() {
    return count("SELECT criterion_version FROM decisions WHERE id = 'd1'");
  }
  // Requirements have a table of their own, so column() cannot reach them.
  std::string requirements() {
    return store::testing::text_of(
        conn(), "SELECT requirements FROM decision_requirements WHERE decision_id = 'd1'");
  }
};

// The version rises only when the trimmed wording differs from the stored one, whichever way the
// change arrives. Traced through: 1 at the start, 2 for "x", 3 when the inverse clears it, 4 for
// "x" again, 5 when blanked, then 6 and 7 for the last two wordings.
TEST_F(SettingCommands, TheCriterionIsStoredTrimmedAndItsVersionCountsChangesOfWording) {
  EXPECT_EQ(version(), 1);
  commit_ok(SetCriterion{"  x  "});
  EXPECT_EQ(column("criterion"), "x");
  EXPECT_EQ(version(), 2);
  // The padded text equals the stored "x" once trimmed, so the version stays at 2. The command is
  // still logged, and its inverse carries the trimmed value.
  commit_ok(SetCriterion{"  x  "});
  EXPECT_EQ(version(), 2);
  EXPECT_EQ(log()[1].inverse, R"({"op":"set_criterion","criterion":"x"})");
  apply_logged_inverse(0);  // back to none
  EXPECT_EQ(column("criterion"), "NULL");
  // Undoing counts forward: having no criterion was version 1 and is now version 3, so a version
  // number is not reused when an old wording returns.
  EXPECT_EQ(version(), 3);
  // Applied without commit, the padded text is still trimmed and counted, so both happen in apply
  // and hold for any caller of it.
  ASSERT_TRUE(execute::apply(store(), "d1", Command(SetCriterion{"  x  "})));
  EXPECT_EQ(column("criterion"), "x");
  EXPECT_EQ(version(), 4);
  // Blank is none; clearing what is already clear moves nothing.
  commit_ok(SetCriterion{" \u00a0\n"});
  // The no-break space is trimmed like the space and the newline, and the empty result is stored
  // as NULL.
  EXPECT_EQ(column("criterion"), "NULL");
  EXPECT_EQ(version(), 5);
  commit_ok(SetCriterion{""});
  commit_ok(SetCriterion{std::nullopt});
  EXPECT_EQ(version(), 5);
  // Case and inner spacing count as a change.
  commit_ok(SetCriterion{"a  b"});
  commit_ok(SetCriterion{"A  b"});
  EXPECT_EQ(version(), 7);
}

// The lists here are well-formed JSON that stored() reads without complaint, so the refusals come
// from committing the command and not from reading it.
TEST_F(SettingCommands, RequirementsAreRefusedByTheirFirstFaultInListOrder) {
  const auto set = [](std::string list) {
    return stored(R"({"op":"set_requirements","requirements":)" + list + "}");
  };
  // Both prefixes stop just before the currency value. A case appends that value and the brackets
  // that close the test, the requirement and the list.
  const std::string money = R"({"op":"AT_MOST","amount":10,"unit":"MONEY","currency":)";
  const std::string days = R"({"op":"AT_MOST","amount":10,"unit":"DAYS","currency":)";
  struct Case {
    std::string list;
    std::string sentence;  // empty: accepted
  };
  // The pairs of near misses fix the borders of the rules. An amount of -1 is refused while -0.0
  // passes, because it compares equal to zero. Money takes "EUR" but neither null nor "eur", and
  // DAYS refuses "EUR" yet lets "EURO" through, so that check is not simply whether a currency was
  // given.
  const Case cases[] = {
      {R"([{"id":"r1","key":"price","rule":" \t"}])",
       "a requirement needs a rule and a fact to check it against"},
      {R"([{"id":"r1","key":"","rule":"cheap"}])",
       "a requirement needs a rule and a fact to check it against"},
      {R"([{"id":"r1","key":"k","rule":"a"},{"id":"r1","key":"k","rule":"b"}])",
       "two requirements share an id"},
      // The first one's blank rule is met before the second repeats its id.
      {R"([{"id":"r1","key":"k","rule":" "},{"id":"r1","key":"k","rule":"b"}])",
       "a requirement needs a rule and a fact to check it against"},
      {R"([{"id":"r1","key":"k","rule":"a","test":{"op":"UNDER","amount":-1,"unit":"NUMBER"}}])",
       "a requirement's amount has to be a number of zero or more"},
      {R"([{"id":"r1","key":"k","rule":"a","test":{"op":"UNDER","amount":-0.0,"unit":"NUMBER"}}])",
       ""},
      {R"([{"id":"r1","key":"k","rule":"a","test":)" + money + "null}}]",
       "an amount of money needs its currency, and nothing else does"},
      {R"([{"id":"r1","key":"k","rule":"a","test":)" + money + R"("eur"}}])",
       "an amount of money needs its currency, and nothing else does"},
      {R"([{"id":"r1","key":"k","rule":"a","test":)" + money + R"("EUR"}}])", ""},
      {R"([{"id":"r1","key":"k","rule":"a","test":)" + days + R"("EUR"}}])",
       "an amount of money needs its currency, and nothing else does"},
      {R"([{"id":"r1","key":"k","rule":"a","test":)" + days + R"("EURO"}}])", ""},
      {R"([{"id":"r1","key":"k","rule":"a","marks":[["A","PASSES"],["A","FAILS"]]}])",
       "a candidate is marked twice against one requirement"},
      // Marked candidates are not looked up, and one may be marked once per requirement.
      {R"([{"id":"r1","key":"k","rule":"a","marks":[["A","PASSES"],["nobody","FAILS"]]},)"
       R"({"id":"","key":"k","rule":"b","marks":[["A","FAILS"]]}])",
       ""},
  };
  for (const auto& c : cases) {
    if (c.sentence.empty()) {
      commit_ok(set(c.list));
      // Compared with the command written out again, because the case texts leave out members and
      // need not match the writer's form byte for byte.
      EXPECT_EQ(log().back().command, set(c.list).to_json());
    } else {
      EXPECT_EQ(refusal(set(c.list)), c.sentence) << c.list;
    }
  }
  // Four cases have an empty sentence; the refused ones left no row.
  EXPECT_EQ(log().size(), 4u);
}

TEST_F(SettingCommands, RequirementsAreStoredWholeAndTheirInverseIsTheListBefore) {
  const std::string list =
      R"([{"id":"r1","key":"price","rule":"cheap","marks":[["A","PASSES"]],)"
      R"("test":{"op":"UNDER","amount":5.5,"unit":"MONEY","currency":"EUR"}}])";
  commit_ok(stored(R"({"op":"set_requirements","requirements":)" + list + "}"));
  EXPECT_EQ(requirements(), list);
  // No list was stored before the first command, and that reads as an empty list, so undoing it
  // writes [] and not null.
  EXPECT_EQ(log()[0].inverse, R"({"op":"set_requirements","requirements":[]})");
  commit_ok(SetRequirements{});
  EXPECT_EQ(requirements(), "[]");
  EXPECT_EQ(log()[1].inverse, R"({"op":"set_requirements","requirements":)" + list + "}");
  // A requirement's marks never forfeit its inverse: the kind names no candidate.
  const kernel::CandidateId removed[] = {kernel::CandidateId("A")};
  // Row 1 is the one to watch: its inverse holds the old list, in which "A" is marked PASSES.
  ASSERT_TRUE(execute::forfeit_inverses_naming(store(), "d1", removed));
  EXPECT_EQ(log()[1].inverse, R"({"op":"set_requirements","requirements":)" + list + "}");
}

TEST_F(SettingCommands, TheCompositionIsStoredWithItsKeysInOrderAndNullAsNone) {
  // Given as z before a and y before b, the keys are sorted at both levels, and the column, the
  // logged command and the next inverse all carry the sorted text.
  commit_ok(stored(R"({"op":"set_composition","composition":{"z":1,"a":{"y":2,"b":3}}})"));
  EXPECT_EQ(column("composition"), R"({"a":{"b":3,"y":2},"z":1})");
  EXPECT_EQ(log()[0].command,
            R"({"op":"set_composition","composition":{"a":{"b":3,"y":2},"z":1}})");
  EXPECT_EQ(log()[0].inverse, R"({"op":"set_composition","composition":null})");
  commit_ok(stored(R"({"op":"set_composition","composition":{"policy":"veto","sense":"TEXT"}})"));
  EXPECT_EQ(log()[1].inverse,
            R"({"op":"set_composition","composition":{"a":{"b":3,"y":2},"z":1}})");
  commit_ok(SetComposition{});
  EXPECT_EQ(column("composition"), "NULL");
  apply_logged_inverse(2);
  EXPECT_EQ(column("composition"), R"({"policy":"veto","sense":"TEXT"})");
  // A stored rule that does not read fails the command before anything changes.
  run("UPDATE decisions SET composition = '{\"policy\":' WHERE id = 'd1'");
  // Clearing the rule does not need the old one, but the inverse does, so an unreadable old rule
  // stops the command.
  const std::string sentence = refusal(SetComposition{});
  EXPECT_TRUE(sentence.starts_with("stored data could not be read: ")) << sentence;
  EXPECT_NE(sentence.find(" at line 1 column "), std::string::npos) << sentence;
  // Three commits, three rows: neither the inverse applied above nor the refusal added one.
  EXPECT_EQ(log().size(), 3u);
}

TEST_F(SettingCommands, TheGoalNameAndArchivedFlag) {
  EXPECT_EQ(refusal(stored(R"({"op":"set_goal","goal":{"goal":"shortlist","k":0}})")),
            "a shortlist needs at least one place");
  commit_ok(stored(R"({"op":"set_goal","goal":{"goal":"shortlist","k":1}})"));
  // The size of a shortlist has a lower bound only: 99 is accepted although the decision has three
  // candidates.
  commit_ok(stored(R"({"op":"set_goal","goal":{"goal":"shortlist","k":99}})"));
  EXPECT_EQ(column("goal"), R"({"goal":"shortlist","k":99})");
  EXPECT_EQ(log()[0].inverse, R"({"op":"set_goal","goal":{"goal":"rank_all"}})");
  EXPECT_EQ(log()[1].inverse, R"({"op":"set_goal","goal":{"goal":"shortlist","k":1}})");

  EXPECT_EQ(refusal(RenameDecision{" \u2003 "}),
            "a decision needs a name: the window has nothing else to show");
  // A name is refused when blank but otherwise kept with its outer spaces, unlike the criterion,
  // which is trimmed.
  commit_ok(RenameDecision{"  New name "});
  EXPECT_EQ(column("name"), "  New name ");
  apply_logged_inverse(2);
  EXPECT_EQ(column("name"), "name of d1");

  commit_ok(ArchiveDecision{true});
  // Archiving twice shows that the inverse is the value before and not the opposite of the
  // command: the second row's inverse is true, so undoing it alone would leave the decision
  // archived.
  commit_ok(ArchiveDecision{true});
  EXPECT_EQ(archived(), 1);
  EXPECT_EQ(log()[3].inverse, R"({"op":"archive_decision","archived":false})");
  EXPECT_EQ(log()[4].inverse, R"({"op":"archive_decision","archived":true})");
  apply_logged_inverse(3);
  EXPECT_EQ(archived(), 0);
}

TEST_F(SettingCommands, ListsAreStoredInOrderAndTheSameListAgainIsItsOwnInverse) {
  const char* commands[] = {
      R"({"op":"set_card_keys","keys":["price","size","price"]})",
      R"({"op":"set_dimensions","names":["sound","comfort"]})",
      R"({"op":"set_pairing","pairing":["by_name","by_index"]})",
  };
  for (const char* text : commands) {
    commit_ok(stored(text));
    // The second commit finds its own list already stored, so its inverse is the same text,
    // repeated "price" included.
    commit_ok(stored(text));
    EXPECT_EQ(log().back().inverse, std::optional<std::string>(text));
  }
  EXPECT_EQ(column("card_keys"), R"(["price","size","price"])");
  EXPECT_EQ(column("dimensions"), R"(["sound","comfort"])");
  EXPECT_EQ(column("pairing"), R"(["by_name","by_index"])");
  EXPECT_EQ(log()[0].inverse, R"({"op":"set_card_keys","keys":[]})");
  // A stored list that does not read is an empty one.
  run("UPDATE decisions SET dimensions = 'oops' WHERE id = 'd1'");
  // Unlike an unreadable composition, the damaged list does not stop the command; the inverse then
  // restores an empty list and not the damaged text.
  commit_ok(SetDimensions{});
  EXPECT_EQ(log().back().inverse, R"({"op":"set_dimensions","names":[]})");
}

TEST_F(SettingCommands, EveryKindOnAMissingDecisionIsNotFoundAndLogsNothing) {
  const char* commands[] = {
      R"({"op":"set_card_keys","keys":[]})",
      R"({"op":"set_dimensions","names":["a"]})",
      R"({"op":"set_goal","goal":{"goal":"pick_one"}})",
      R"({"op":"set_requirements","requirements":[]})",
      R"({"op":"set_pairing","pairing":[]})",
      R"({"op":"set_composition","composition":null})",
      R"({"op":"archive_decision","archived":false})",
      R"({"op":"rename_decision","name":"n"})",
      R"({"op":"set_criterion","criterion":"c"})",
  };
  for (const char* text : commands) {
    EXPECT_EQ(refusal(stored(text), "nope"), "decision nope not found") << text;
    // Applied without the road, as redo would, the writes find no row either.
    const auto applied = execute::apply(store(), "nope", stored(text));
    // The error may only be read once the failure is certain, hence ASSERT here.
    ASSERT_FALSE(applied) << text;
    EXPECT_EQ(applied.error().message(), "decision nope not found") << text;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM command_log"), 0);
  // Requirements are written to another table, where a row could appear without a decision, so
  // that table is checked too. The count covers d1 and d2 as well: a decision has no row here
  // until requirements are set.
  EXPECT_EQ(count("SELECT COUNT(*) FROM decision_requirements"), 0);
}

}  // namespace
}  // namespace parimonde::command

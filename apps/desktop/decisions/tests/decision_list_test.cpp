// The decision list: its order and counts, creating and naming, the search over every
// text of a decision with the query's own wildcards matched literally, renaming and
// archiving as undoable changes, and deleting for good only what was archived.
#include "apps/desktop/decisions/decision_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/decisions/tests/guarded_workspace.hpp"
#include "command/undo.hpp"
#include "store/model/annotation.hpp"

namespace parimonde::desktop::decisions {
namespace {

using kernel::CandidateId;

// Runs the list's calls on a real store. Notes are written through commands, as edits are, while
// some tests set columns directly to place a text exactly where they need it.
class DecisionList : public testing::GuardedWorkspace {
 protected:
  // Keeps the rows' order, so comparing the ids also checks the sorting. A failed call records a
  // failure and gives an empty list.
  std::vector<std::string> ids(const Result<std::vector<DecisionRow>>& rows) {
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    if (rows)
      for (const DecisionRow& row : *rows) out.push_back(row.id);
    return out;
  }
  std::vector<std::string> found(const std::string& query) {
    return ids(search_decisions(store(), query));
  }
  // Success reads "accepted", which lets the same comparison check a refusal's wording or that
  // there was none.
  std::string refusal(const Result<void>& r) { return r ? "accepted" : r.error().message(); }

  // A candidate note on `candidate`, superseding `before` when given.
  void note(const std::string& decision, const std::string& id, const std::string& candidate,
            const std::string& text, std::optional<std::string> before = std::nullopt) {
    store::model::Annotation a;
    a.id = id;
    a.subject.value = store::model::CandidateSubject{CandidateId(candidate)};
    a.locus.value = store::model::WholeComparison{};
    a.note = text;
    a.supersedes = std::move(before);
    a.created = 5;
    commit(decision, command::Annotate{a});
  }
};

TEST_F(DecisionList, CreatesInTheFirstWorkspaceNamedByTheTrimmedName) {
  auto made = create_decision(store(), "  Lakes \t");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(made->id.starts_with("dec-")) << made->id;
  // The prefix "dec-" takes 4 characters and the generated part the other 36.
  EXPECT_EQ(made->id.size(), 40u);
  EXPECT_EQ(json_text(*made),
            R"({"id":")" + made->id + R"(","name":"Lakes","candidates":0,"archived":false})");
  // U+3000 is the ideographic space, so trimming has to know more than ASCII blanks. With nothing
  // left, the name falls back to a default instead of being refused, as a blank rename is.
  auto blank = create_decision(store(), " \u3000 ");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name, "Untitled comparison");
  EXPECT_NE(blank->id, made->id);
  // Both decisions made above must match every default listed here, which is why the count is 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM decisions WHERE workspace_id = 'ws-default' AND goal = "
                  "'{\"goal\":\"rank_all\"}' AND archived = 0 AND criterion IS NULL AND "
                  "criterion_version = 1 AND card_keys = '[]'"),
            2);

  // With no workspace to hold it, creating must fail with a message of its own.
  run("DELETE FROM workspaces");
  auto nowhere = create_decision(store(), "Lakes");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message(), "no workspace to put a decision in");
}

TEST_F(DecisionList, ListsUnarchivedFirstThenNewestThenById) {
  // dec-b and dec-a share the time 7 and are added in reverse, so only the id can put dec-a first.
  // dec-new has the latest time, 9, but is archived below and so must come last.
  add_decision("dec-b", 7);
  add_decision("dec-a", 7);
  add_decision("dec-old", 1);
  add_decision("dec-new", 9);
  add_candidate("dec-old", "c1");
  add_candidate("dec-old", "c2");
  commit("dec-old",
         command::SetArchivedEach{{{CandidateId("c1"), true}, {CandidateId("c2"), true}}});
  ASSERT_TRUE(archive_decision(store(), "dec-new", true));
  EXPECT_EQ(ids(list_decisions(store())),
            (std::vector<std::string>{"dec-a", "dec-b", "dec-old", "dec-new"}));
  auto rows = list_decisions(store());
  ASSERT_TRUE(rows);
  // The first 54 characters end at the quote that opens the key after "candidates", so the rest of
  // the row is left open.
  EXPECT_EQ(json_text(*rows).substr(0, 54),
            R"([{"id":"dec-a","name":"name of dec-a","candidates":0,")");
  EXPECT_EQ((*rows)[2].candidates, 2);  // all archived, still counted
  EXPECT_TRUE((*rows)[3].archived);
}

TEST_F(DecisionList, SearchesEveryTextOfADecisionFoldedWithWildcardsLiteral) {
  const std::vector<std::string> texts = {
      "Save 50% now",         // dec-0: name
      "snake_case",           // dec-1: criterion
      "C:\\Lakes",            // dec-2: a candidate's content
      "ＬＡＫＥ Ｈｏｕｓｅ",  // dec-3: full-width letters, in a document passage
      "Chalet ÉTÉ",           // dec-4: a candidate's title, capitals with accents
  };
  // The times fall from 10 to 6 as the number rises, so newest first is also dec-0 to dec-4, the
  // order the blank query expects.
  for (std::size_t i = 0; i < texts.size(); ++i) add_decision("dec-" + std::to_string(i), 10 - i);
  run("UPDATE decisions SET name = ?1 WHERE id = 'dec-0'", texts[0]);
  run("UPDATE decisions SET criterion = ?1 WHERE id = 'dec-1'", texts[1]);
  add_candidate("dec-2", "c-2");
  run("UPDATE candidates SET content = ?1 WHERE id = 'c-2'", texts[2]);
  run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, line_end, "
      "text, provenance_json, read_at) VALUES ('b-1', 'dec-3', 'a.md', 0, 1, 1, ?1, NULL, 1)",
      texts[3]);
  add_candidate("dec-4", "c-4", texts[4]);
  commit("dec-4", command::SetArchived{CandidateId("c-4"), true});  // archived still counts

  // Each query is chosen to find too much if a character were read as a pattern. Taken as a
  // wildcard, the underscore in "ke_" would also match the "kes" of "C:\Lakes" in dec-2. The
  // full-width "ｌａｋｅ" finds dec-3 but not dec-2, so case is folded and width is not. A query of
  // blanks alone finds every decision, and one of 1,048,576 percent signs finds none without an
  // error.
  const struct {
    std::string query;
    std::vector<std::string> found;
  } cases[] = {
      {"%", {"dec-0"}},  // not "anything"
      {"50%", {"dec-0"}},
      {"_", {"dec-1"}},  // not "any one character"
      {"e_c", {"dec-1"}},
      {"ke_", {"dec-1"}},
      {"\\", {"dec-2"}},
      {"c:\\l", {"dec-2"}},
      {"ｌａｋｅ", {"dec-3"}},  // full-width capitals fold to full-width small letters
      {"  Ｌａｋｅ ｈｏｕｓｅ ", {"dec-3"}},
      {"chalet été", {"dec-4"}},
      {"CHALET", {"dec-4"}},
      {"nothing like it", {}},
      {std::string(1 << 20, '%'), {}},  // past any pattern's length limit
      {"   ", {"dec-0", "dec-1", "dec-2", "dec-3", "dec-4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.query), c.found) << c.query;
  // The query spells each accented letter as a plain one followed by U+0301, the combining acute
  // accent, while the stored title has capitals. Both composition and case must be evened out for
  // them to match.
  EXPECT_EQ(found("E\u0301te\u0301"), (std::vector<std::string>{"dec-4"}))
      << "an accent written apart matches the precomposed letter";
}

TEST_F(DecisionList, SearchFindsOnlyTheNewestWordingOfAnEditedNote) {
  add_decision("dec-1");
  add_decision("dec-2");
  add_candidate("dec-1", "c-1");
  note("dec-1", "note-1", "c-1", "first thoughts: draughty");
  // Supersedes note-1, so this is an edit of that note rather than a second one.
  note("dec-1", "note-2", "c-1", "second look: sunny", "note-1");
  EXPECT_EQ(found("sunny"), std::vector<std::string>{"dec-1"});
  // The old wording belongs to a superseded note, so it must no longer lead to the decision.
  EXPECT_EQ(found("draughty"), std::vector<std::string>{});
}

TEST_F(DecisionList, RenamesAndArchivesAsUndoableChanges) {
  add_decision("dec-1");
  auto blank = rename_decision(store(), "dec-1", " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(),
            "a decision needs a name: the window has nothing else to show");
  auto renamed = rename_decision(store(), "dec-1", "  Summer house ");
  ASSERT_TRUE(renamed) << renamed.error().message();
  // The name comes back with its spaces: renaming refuses a blank name but does not trim, unlike
  // creating.
  EXPECT_EQ(renamed->name, "  Summer house ");
  ASSERT_TRUE(archive_decision(store(), "dec-1", true));
  EXPECT_EQ(count("SELECT archived FROM decisions WHERE id = 'dec-1'"), 1);
  {
    auto lock = store().lock();
    // Undo goes backwards, so the first call takes back the archiving and the second the rename.
    // The count below needs both, as it asks for the original name and a cleared flag in one row.
    ASSERT_TRUE(command::undo_last(**lock, "dec-1"));
    ASSERT_TRUE(command::undo_last(**lock, "dec-1"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM decisions WHERE name = 'name of dec-1' AND archived = 0"),
            1);

  EXPECT_EQ(refusal(archive_decision(store(), "dec-x", true)), "decision dec-x not found");
  auto unknown = rename_decision(store(), "dec-x", "Name");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "decision dec-x not found");
}

TEST_F(DecisionList, DeletesOnlyAnArchivedDecisionAndEverythingOfIt) {
  add_decision("dec-1");
  add_decision("dec-2");
  // Both decisions get the same kinds of rows, so dec-2 shows whether a delete reaches too far.
  // Every id contains its decision's id, which keeps the two sets distinct.
  for (const char* decision : {"dec-1", "dec-2"}) {
    const std::string d = decision;
    add_candidate(d, d + "-a");
    add_candidate(d, d + "-b");
    command::RecordPreference tie;
    tie.event = kernel::EventId("ev-" + d);
    tie.left = CandidateId(d + "-a");
    tie.right = CandidateId(d + "-b");
    tie.outcome = kernel::Outcome::tie();
    commit(d, tie);
    note(d, "note-" + d, d + "-a", "a note");
    commit(d, command::SetRequirements{{store::model::Requirement{"r", "price", "cheap", {}, {}}}});
    run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, "
        "line_end, text, provenance_json, read_at) VALUES (?1, ?2, 'a.md', 0, 1, 1, 'x', NULL, 1)",
        "b-" + d, d);
  }
  const char* kOnlyArchived = "Only an archived comparison can be permanently deleted";
  EXPECT_EQ(refusal(delete_archived_decision(store(), "dec-1")), kOnlyArchived);
  // A decision that does not exist gets the same refusal as one that is not archived.
  EXPECT_EQ(refusal(delete_archived_decision(store(), "dec-nothing")), kOnlyArchived);
  // Both candidates are still there after the refusals.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE decision_id = 'dec-1'"), 2);

  ASSERT_TRUE(archive_decision(store(), "dec-1", true));
  EXPECT_EQ(refusal(delete_archived_decision(store(), "dec-1")), "accepted");
  // Each entry is a table and the column that ties it to a decision, completed below into a query
  // such as "SELECT COUNT(*) FROM decisions WHERE id = 'dec-1'".
  const char* tables[] = {"decisions WHERE id",
                          "candidates WHERE decision_id",
                          "preference_events WHERE decision_id",
                          "annotations WHERE decision_id",
                          "command_log WHERE decision_id",
                          "document_blocks WHERE decision_id",
                          "decision_requirements WHERE decision_id"};
  for (const char* t : tables) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + t + " = 'dec-1'"), 0) << t;
    // Rows left for dec-2 show that the table was really filled, so the zero for dec-1 comes from
    // the delete and not from an empty table.
    EXPECT_GT(count(std::string("SELECT COUNT(*) FROM ") + t + " = 'dec-2'"), 0) << t;
  }
  // This table is searched by candidate, and the pattern works because dec-1's candidates are
  // named dec-1-a and dec-1-b.
  EXPECT_EQ(count("SELECT COUNT(*) FROM status_history WHERE candidate_id LIKE 'dec-1%'"), 0);
}

}  // namespace
}  // namespace parimonde::desktop::decisions

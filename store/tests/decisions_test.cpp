/*
 * Covers reading decisions and their settings, and deleting a decision for good. Settings are
 * written straight into the database as text, including text that can't be parsed, and then read
 * through store::Decisions to see which problems become an empty list and which an error. Deletion
 * is tried on decisions that are not archived and then on an archived one with rows in many
 * related tables. That last test walks through the tables of the database itself, so its result
 * does not hang on a fixed list of names.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/attributes.hpp"
#include "store/caches.hpp"
#include "store/candidates.hpp"
#include "store/command_log.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"
#include "store/workspaces.hpp"

namespace parimonde::store {
namespace {

using testing::text_of;

class Decisions : public testing::Workspace {
 protected:
  // The value is bound, but the column name has to be joined into the statement, since SQL
  // parameters can't stand for identifiers. It must therefore be a literal column name from the
  // test.
  void set(const std::string& decision, const std::string& column, const std::string& value) {
    run("UPDATE decisions SET " + column + " = ?2 WHERE id = ?1", decision, value);
  }
};

TEST_F(Decisions, ListPutsArchivedLastNewestFirstTiesById) {
  EXPECT_TRUE(store::Decisions(store()).list_decisions().value().empty());
  // The decisions are spread over two workspaces to show that the list covers both.
  ASSERT_TRUE(store::Workspaces(store()).insert_workspace("ws-2", "Second", 5));
  add_decision("dec-old", 10);
  add_decision("dec-b", 20);
  add_decision("dec-a", 20);  // same millisecond as dec-b
  add_decision("dec-newest-archived", 99, "ws-2");
  add_decision("dec-other-ws", 15, "ws-2");
  // The archived pair holds the newest and the oldest time. dec-newest-archived, at 99, would lead
  // the list by time alone, so finding it fourth shows that the archived flag is sorted on first.
  // Within the archived group newest still precedes oldest, 99 before 10.
  run("UPDATE decisions SET archived = 1 WHERE id IN ('dec-newest-archived', 'dec-old')");
  add_candidate("dec-a", "c1");
  add_candidate("dec-a", "c2");
  ASSERT_TRUE(store::Candidates(store()).set_archived("c2", true));  // still counted

  auto list = store::Decisions(store()).list_decisions();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (std::vector<DecisionSummary>{
                       {"dec-a", "name of dec-a", 2, false},
                       {"dec-b", "name of dec-b", 0, false},
                       {"dec-other-ws", "name of dec-other-ws", 0, false},
                       {"dec-newest-archived", "name of dec-newest-archived", 0, true},
                       {"dec-old", "name of dec-old", 0, true},
                   }));
}

TEST_F(Decisions, SettingsAsStoredAndTheirDefaults) {
  // The goal takes its k of 3 from the same JSON object, and k stands before the goal's name to
  // show that the order of the keys does not matter.
  add_decision("dec-1", 1, "ws-default", R"({"k":3,"goal":"shortlist"})");
  EXPECT_EQ(store::Decisions(store()).decision_meta("dec-1").value(),
            (DecisionMeta{"name of dec-1", "Parimonde"}));
  EXPECT_EQ(store::Decisions(store()).decision_goal("dec-1").value(),
            kernel::RankingGoal::shortlist(3));
  EXPECT_TRUE(store::Decisions(store()).decision_pairing("dec-1").value().empty());
  EXPECT_TRUE(store::Decisions(store()).decision_card_keys("dec-1").value().empty());
  EXPECT_TRUE(store::Decisions(store()).decision_dimensions("dec-1").value().empty());
  // Without a stored criterion the text is absent and the version starts at 1, not 0.
  EXPECT_EQ(store::Decisions(store()).decision_criterion("dec-1").value(),
            (Criterion{std::nullopt, 1}));
  EXPECT_EQ(store::Decisions(store()).decision_composition("dec-1").value(), std::nullopt);
  // Requirements are kept in a table of their own, and having no row there reads as an empty list.
  EXPECT_TRUE(store::Decisions(store()).decision_requirements("dec-1").value().empty());
  EXPECT_FALSE(store::Decisions(store()).decision_archived("dec-1").value());

  set("dec-1", "pairing", R"(["by_index","by_name"])");
  set("dec-1", "card_keys", R"(["price","size","price"])");
  set("dec-1", "dimensions", R"(["looks"])");
  set("dec-1", "criterion", "which is quieter");
  set("dec-1", "composition", "not read here");
  // The bound value is 4294967301, which is 2^32 + 5. Keeping the low 32 bits leaves the 5
  // expected below.
  run("UPDATE decisions SET archived = 1, criterion_version = ?2 WHERE id = ?1", "dec-1",
      (std::int64_t{1} << 32) + 5);
  run("INSERT INTO decision_requirements (decision_id, requirements) VALUES (?1, ?2)", "dec-1",
      R"([{"id":"r1","key":"size","rule":"fits the van"}])");

  EXPECT_EQ(store::Decisions(store()).decision_pairing("dec-1").value(),
            (std::vector<Pairing>{Pairing::ByIndex, Pairing::ByName}));
  // The repeated "price" comes back as stored: the list is neither sorted nor freed of duplicates.
  EXPECT_EQ(store::Decisions(store()).decision_card_keys("dec-1").value(),
            (std::vector<std::string>{"price", "size", "price"}));
  EXPECT_EQ(store::Decisions(store()).decision_dimensions("dec-1").value(),
            (std::vector<std::string>{"looks"}));
  EXPECT_EQ(store::Decisions(store()).decision_criterion("dec-1").value(),
            (Criterion{"which is quieter", 5}));  // the low 32 bits
  // The composition is handed back as raw text. Unlike the lists above it needs no valid JSON, as
  // this value shows.
  EXPECT_EQ(store::Decisions(store()).decision_composition("dec-1").value(), "not read here");
  EXPECT_TRUE(store::Decisions(store()).decision_archived("dec-1").value());
  auto requirements = store::Decisions(store()).decision_requirements("dec-1");
  ASSERT_TRUE(requirements) << requirements.error().message();
  ASSERT_EQ(requirements->size(), 1u);
  EXPECT_EQ((*requirements)[0].id, "r1");
  EXPECT_EQ((*requirements)[0].rule, "fits the van");
}

TEST_F(Decisions, UnreadableListsReadAsEmpty) {
  add_decision("dec-1");
  // Unreadable as any list of names; nothing is ever read in part.
  for (const char* text :
       {"not json", R"(["by_name"] x)", R"({"by_name":1})", R"(["by_name",1])", "", "null"}) {
    // Two of the texts begin with a usable name: one has stray characters after the array, the
    // other a number inside it. A reader that kept what it had parsed so far would return by_name,
    // but the whole value must be dropped.
    SCOPED_TRACE(text);
    set("dec-1", "pairing", text);
    set("dec-1", "card_keys", text);
    set("dec-1", "dimensions", text);
    EXPECT_TRUE(store::Decisions(store()).decision_pairing("dec-1").value().empty());
    EXPECT_TRUE(store::Decisions(store()).decision_card_keys("dec-1").value().empty());
    EXPECT_TRUE(store::Decisions(store()).decision_dimensions("dec-1").value().empty());
  }
  // Names, but not pairing rules: tokens match exactly.
  for (const char* text : {R"(["by_name","by_colour"])", R"(["BY_NAME"])"}) {
    // One unknown token empties the whole pairing, even though by_name beside it is valid. This is
    // checked for pairing alone, because card keys and dimensions are free names without a fixed
    // set.
    SCOPED_TRACE(text);
    set("dec-1", "pairing", text);
    EXPECT_TRUE(store::Decisions(store()).decision_pairing("dec-1").value().empty());
  }
}

// Here bad text is an error and not an empty value as with the lists.
TEST_F(Decisions, UnreadableGoalOrRequirementsAreCorrupt) {
  add_decision("dec-1");
  // The texts fail for different reasons: not JSON at all, a shortlist without its k, a goal name
  // that is not known, and a valid object followed by stray characters.
  for (const char* goal :
       {"not json", R"({"goal":"shortlist"})", R"({"goal":"best"})", R"({"goal":"pick_one"} x)"}) {
    SCOPED_TRACE(goal);
    set("dec-1", "goal", goal);
    auto read = store::Decisions(store()).decision_goal("dec-1");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), StoreError::Kind::Corrupt);
  }
  run("INSERT INTO decision_requirements (decision_id, requirements) VALUES ('dec-1', '[')");
  auto read = store::Decisions(store()).decision_requirements("dec-1");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), StoreError::Kind::Corrupt);
  // The same row with an empty array reads without error, so it was the text that was rejected and
  // not the presence of the row.
  run("UPDATE decision_requirements SET requirements = '[]'");
  EXPECT_TRUE(store::Decisions(store()).decision_requirements("dec-1").value().empty());
}

TEST_F(Decisions, UnknownDecisionIsNotFoundExceptForTheArchivedFlag) {
  using Read = std::function<Result<void>(Store&)>;
  // The readers return different types. Dropping the value and passing the error on gives them one
  // signature, so a single table can hold them all.
  auto drop = [](auto r) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const std::pair<const char*, Read> reads[] = {
      {"meta", [&](Store& s) { return drop(store::Decisions(s).decision_meta("dec-x")); }},
      {"goal", [&](Store& s) { return drop(store::Decisions(s).decision_goal("dec-x")); }},
      {"pairing", [&](Store& s) { return drop(store::Decisions(s).decision_pairing("dec-x")); }},
      {"card keys",
       [&](Store& s) { return drop(store::Decisions(s).decision_card_keys("dec-x")); }},
      {"dimensions",
       [&](Store& s) { return drop(store::Decisions(s).decision_dimensions("dec-x")); }},
      {"criterion",
       [&](Store& s) { return drop(store::Decisions(s).decision_criterion("dec-x")); }},
      {"composition",
       [&](Store& s) { return drop(store::Decisions(s).decision_composition("dec-x")); }},
      {"requirements",
       [&](Store& s) { return drop(store::Decisions(s).decision_requirements("dec-x")); }},
  };
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    // The id in the message must be the one asked for, whichever setting was read. That includes
    // requirements, where a missing row for a decision that exists means an empty list instead.
    auto result = read(store());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), StoreError::Kind::NotFound);
    EXPECT_EQ(result.error().message(), "decision dec-x not found");
  }
  // For an unknown id the flag simply reads as false, so a caller can't use it to find out whether
  // a decision exists.
  EXPECT_FALSE(store::Decisions(store()).decision_archived("dec-x").value());
}

TEST_F(Decisions, OnlyAnArchivedDecisionIsDeleted) {
  add_decision("dec-1");
  add_candidate("dec-1", "c1");
  // An unknown decision gets the same refusal as one that is not archived, not the NotFound that
  // the readers give.
  for (const char* decision : {"dec-1", "dec-unknown"}) {
    SCOPED_TRACE(decision);
    auto refused = store::Decisions(store()).delete_archived_decision(decision);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), StoreError::Kind::Refused);
    EXPECT_EQ(refused.error().message(), "Only an archived comparison can be permanently deleted");
  }
  // The refusal left the decision and its candidate in place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM decisions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates"), 1);
}

// Gives dec-gone rows in as many tables as possible and dec-kept just one candidate, so what
// remains afterwards can be stated exactly for each table.
TEST_F(Decisions, DeletingAnArchivedDecisionLeavesNothingOfIt) {
  add_decision("dec-gone");
  add_decision("dec-kept");
  add_candidate("dec-gone", "a");
  add_candidate("dec-gone", "b");
  add_candidate("dec-kept", "k");
  NewCandidate tagged;
  tagged.title = "tagged";
  tagged.tags = {"red"};
  ASSERT_TRUE(store::Candidates(store()).add_candidate("dec-gone", "t", tagged));

  model::AttributeValue price;
  price.value = model::AttrValue::currency(1500, "GBP");
  ASSERT_TRUE(store::Attributes(store()).set_attribute("a", "price", price));
  run("INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
      "VALUES ('m1', 'a', '/p.png', 'IMAGE', 'PRIMARY', 0, 1)");
  // ev-1 below refers to this snapshot, so the deletion has to deal with a context that is in use
  // by an event.
  run("INSERT INTO context_snapshots (id, decision_id, payload_json, created_at) "
      "VALUES ('ctx', 'dec-gone', '{}', 1)");
  kernel::PreferenceEvent e;
  e.id = kernel::EventId("ev-1");
  e.left = kernel::CandidateId("a");
  e.right = kernel::CandidateId("b");
  e.outcome = kernel::Outcome::preferred(kernel::CandidateId("a"));
  e.context = kernel::ContextId("ctx");
  ASSERT_TRUE(store::History(store()).record_preference("dec-gone", e, std::nullopt));
  // The same event object is used again with a new id and no context, then retired, so that the
  // deletion meets an active and a retired event.
  e.id = kernel::EventId("ev-2");
  e.context.reset();
  ASSERT_TRUE(store::History(store()).record_preference("dec-gone", e, std::nullopt));
  ASSERT_TRUE(store::History(store()).retire_event("ev-2", "dec-gone", RetirementReason::Undone));
  // This row names the event and not the decision, so the deletion can reach it just by way of the
  // event.
  run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
      "VALUES ('ev-1', '{}', 1)");
  ASSERT_TRUE(store::CommandLog(store()).append_command("dec-gone", "{}", "{}"));
  run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, line_end, "
      "text, read_at) VALUES ('blk', 'dec-gone', '/d.txt', 0, 1, 2, 'words', 1)");
  run("INSERT INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
      "VALUES ('blk', 'a', 'READER', 1)");
  run("INSERT INTO pending_opens (id, decision_id, candidate_id, media_id, opened_at) "
      "VALUES ('open-1', 'dec-gone', 'a', 'm1', 1)");
  run("INSERT INTO annotations (id, decision_id, subject_kind, candidate_id, subject_json, "
      "locus_json, note, author, created_at) VALUES ('note-1', 'dec-gone', 'CANDIDATE', 'a', "
      "'{}', '{}', 'first', '', 1)");
  // The second note names the first in supersedes, so rows of one table refer to each other and
  // must still all go.
  run("INSERT INTO annotations (id, decision_id, subject_kind, candidate_id, subject_json, "
      "locus_json, note, author, supersedes, created_at) VALUES ('note-2', 'dec-gone', "
      "'CANDIDATE', 'a', '{}', '{}', 'second', '', 'note-1', 2)");
  run("INSERT INTO decision_requirements (decision_id, requirements) VALUES ('dec-gone', '[]')");
  // These two cache entries are stored without any decision, so they are expected to outlive the
  // deletion.
  ASSERT_TRUE(store::Caches(store()).cache_analysis("v2:abc", "{}"));
  ASSERT_TRUE(store::Caches(store()).remember_content_hash("fp", "hash"));
  // Archiving comes last, once all the rows are in place, and is what allows the deletion.
  run("UPDATE decisions SET archived = 1 WHERE id = 'dec-gone'");

  auto deleted = store::Decisions(store()).delete_archived_decision("dec-gone");
  ASSERT_TRUE(deleted) << deleted.error().message();

  // Every table of the file, so a table added later is checked as well.
  auto tables = conn().prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  ASSERT_TRUE(tables);
  std::vector<std::string> names;
  while (tables->step().value_or(false)) names.push_back(tables->text(0).value());
  // Guards the loop below: the reading of names stops quietly on an error as well as at the end,
  // and with too few tables the checks would pass without proving much.
  ASSERT_GE(names.size(), 18u);
  for (const auto& table : names) {
    SCOPED_TRACE(table);
    // The table name is quoted as an identifier and the count has no filter, so a leftover row is
    // noticed even in a table that has no decision column.
    const std::int64_t rows = count("SELECT COUNT(*) FROM \"" + table + "\"");
    if (table == "workspaces" || table == "decisions" || table == "candidates" ||
        table == "status_history" || table == "media_analysis" || table == "content_hashes")
      EXPECT_EQ(rows, 1);  // the workspace, dec-kept and its candidate, and the caches
    else
      EXPECT_EQ(rows, 0);
  }
  // The counts show that one row is left but not whose, so the two ids are checked by name.
  EXPECT_EQ(text_of(conn(), "SELECT id FROM decisions"), "dec-kept");
  EXPECT_EQ(text_of(conn(), "SELECT candidate_id FROM status_history"), "k");
}

}  // namespace
}  // namespace parimonde::store

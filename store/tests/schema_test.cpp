/*
 * Pins down the layout of a workspace file at format 21, the writes its constraints and triggers
 * refuse, and the way older files are brought up to date. A test builds a file at a chosen format,
 * fills it with SQL, closes that connection, and lets Store::open run the remaining steps before
 * it checks rows and the format number. Query results are flattened to strings, so whole tables
 * compare in one expectation. A step that fails has to leave both data and format number as they
 * were, since the next open starts again from that number.
 */
#include "store/schema.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "store/error.hpp"
#include "store/store.hpp"
#include "store/tests/fixture.hpp"

namespace parimonde::store {
namespace {

using testing::at_format;
using testing::exec;
using testing::int_of;
using testing::raw;
using testing::TempDir;
using testing::text_of;

// Gives one string per row with the columns parted by spaces. Text is tried first, then an
// integer, and a NULL prints as "-". The query may use one parameter, ?1.
std::vector<std::string> rows_of(sqlite::Connection& conn, const std::string& sql,
                                 std::string_view arg = {}) {
  std::vector<std::string> out;
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt) << sql << ": " << (stmt ? "" : stmt.error().describe());
  if (!stmt) return out;
  // Binding a parameter that the statement does not have is an error in SQLite, so arg is bound
  // only when the query mentions it.
  if (sql.find("?1") != std::string::npos) {
    EXPECT_TRUE(stmt->bind(1, arg));
  }
  while (stmt->step().value_or(false)) {
    std::string line;
    for (int i = 0; i < stmt->column_count(); ++i) {
      if (i) line += ' ';
      auto text = stmt->optional_text(i);
      if (text && *text) {
        line += **text;
      } else if (auto n = stmt->optional_int64(i); n && *n) {
        line += std::to_string(**n);
      } else {
        line += "-";
      }
    }
    out.push_back(line);
  }
  return out;
}

// Puts " | " between rows, so {"a", "b"} becomes "a | b" and no rows give an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : " | ") + l;
  return out;
}

// --- The shape of a new file -------------------------------------------------------------

TEST(Schema, NewFileHoldsExactlyTheObjectsOfFormat21) {
  TempDir dir;
  auto conn = at_format(dir.file("w.parim"), schema::kFormat);
  // The number is written out beside kFormat, so raising the format fails here until the
  // expectations in these tests have been brought up to date.
  EXPECT_EQ(schema::format_of(conn).value(), 21);
  // Sorted by type and then name, as the query returns them; the last word is the table an object
  // belongs to. SQLite itself adds sqlite_sequence as soon as a table uses AUTOINCREMENT.
  const std::vector<std::string> expected = {
      "index annotations_by_author annotations",
      "index annotations_by_candidate annotations",
      "index annotations_by_pair annotations",
      "index attribute_values_unreviewed attribute_values",
      "index block_owners_by_candidate block_owners",
      "index candidates_by_decision candidates",
      "index command_log_by_decision command_log",
      "index decisions_by_workspace decisions",
      "index document_blocks_by_document document_blocks",
      "index media_by_candidate media_items",
      "index pending_opens_by_candidate pending_opens",
      "index preference_events_by_decision preference_events",
      "index retired_events_by_decision retired_events",
      "table annotations annotations",
      "table attribute_values attribute_values",
      "table block_owners block_owners",
      "table candidate_tags candidate_tags",
      "table candidates candidates",
      "table command_log command_log",
      "table content_hashes content_hashes",
      "table context_snapshots context_snapshots",
      "table decision_requirements decision_requirements",
      "table decisions decisions",
      "table document_blocks document_blocks",
      "table judgement_provenance judgement_provenance",
      "table media_analysis media_analysis",
      "table media_items media_items",
      "table pending_opens pending_opens",
      "table preference_events preference_events",
      "table retired_events retired_events",
      "table sqlite_sequence sqlite_sequence",
      "table status_history status_history",
      "table workspaces workspaces",
      "trigger judgement_provenance_immutable_delete judgement_provenance",
      "trigger judgement_provenance_immutable_update judgement_provenance",
      "trigger preference_events_immutable_delete preference_events",
      "trigger preference_events_immutable_update preference_events",
  };
  // The names left out are the indexes SQLite makes on its own for primary keys and UNIQUE
  // constraints.
  EXPECT_EQ(rows_of(conn,
                    "SELECT type, name, tbl_name FROM sqlite_master "
                    "WHERE name NOT LIKE 'sqlite_autoindex_%' ORDER BY type, name"),
            expected);
  // The index covers only unreviewed rows. Its name and columns do not show that, so the stored
  // SQL is searched for the condition.
  EXPECT_NE(text_of(conn,
                    "SELECT sql FROM sqlite_master WHERE name = "
                    "'attribute_values_unreviewed'")
                .find("WHERE review_state = 'UNREVIEWED'"),
            std::string::npos);
  // Every table but decision_requirements is STRICT.
  EXPECT_EQ(rows_of(conn,
                    "SELECT name FROM pragma_table_list WHERE schema = 'main' AND strict = 0 "
                    "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            std::vector<std::string>{"decision_requirements"});
}

TEST(Schema, ColumnsKeysAndIndexesOfEveryTable) {
  TempDir dir;
  auto conn = at_format(dir.file("w.parim"), schema::kFormat);
  // Columns in physical order: name, type, NOT NULL flag, default, place in the key.
  struct Table {
    const char* name;
    // In "tag TEXT 1 - 2" the column is NOT NULL, has no default and comes second in the primary
    // key. Defaults are the SQL text, so the quotes in '[]' belong to them.
    const char* columns;
    const char* foreign_keys;  // column, referenced table.column, ON DELETE
  } tables[] = {
      {"workspaces", "id TEXT 1 - 1 | name TEXT 1 - - | created_at INTEGER 1 - -", ""},
      {"decisions",
       "id TEXT 1 - 1 | workspace_id TEXT 1 - - | name TEXT 1 - - | goal TEXT 1 - - | "
       "created_at INTEGER 1 - - | pairing TEXT 1 '[]' - | archived INTEGER 1 0 - | "
       "card_keys TEXT 1 '[]' - | composition TEXT - - - | criterion TEXT - - - | "
       "criterion_version INTEGER 1 1 - | dimensions TEXT 1 '[]' -",
       "workspace_id workspaces.id CASCADE"},
      {"candidates",
       "id TEXT 1 - 1 | decision_id TEXT 1 - - | title TEXT 1 - - | subtitle TEXT - - - | "
       "notes TEXT 1 '' - | status TEXT 1 - - | eligibility TEXT 1 - - | "
       "variant_group TEXT - - - | created_at INTEGER 1 - - | updated_at INTEGER 1 - - | "
       "content TEXT - - - | archived INTEGER 1 0 -",
       "decision_id decisions.id CASCADE"},
      {"candidate_tags", "candidate_id TEXT 1 - 1 | tag TEXT 1 - 2",
       "candidate_id candidates.id CASCADE"},
      {"attribute_values",
       "candidate_id TEXT 1 - 1 | key TEXT 1 - 2 | value_json TEXT 1 - - | source TEXT 1 - - | "
       "source_ref TEXT - - - | confidence REAL - - - | review_state TEXT 1 - - | "
       "override_json TEXT - - - | updated_at INTEGER 1 - - | provenance_json TEXT - - -",
       "candidate_id candidates.id CASCADE"},
      {"media_items",
       "id TEXT 1 - 1 | candidate_id TEXT 1 - - | path TEXT 1 - - | checksum TEXT - - - | "
       "kind TEXT 1 - - | role TEXT 1 - - | focal_json TEXT - - - | missing INTEGER 1 0 - | "
       "position INTEGER 1 - - | created_at INTEGER 1 - -",
       "candidate_id candidates.id CASCADE"},
      {"context_snapshots",
       "id TEXT 1 - 1 | decision_id TEXT 1 - - | payload_json TEXT 1 - - | "
       "created_at INTEGER 1 - -",
       "decision_id decisions.id CASCADE"},
      {"preference_events",
       "seq INTEGER - - 1 | id TEXT 1 - - | decision_id TEXT 1 - - | "
       "left_candidate_id TEXT 1 - - | right_candidate_id TEXT 1 - - | "
       "outcome_json TEXT 1 - - | source TEXT 1 - - | context_snapshot_id TEXT - - - | "
       "blind INTEGER 1 0 - | created_at INTEGER 1 - - | inferred_expectation TEXT - - - | "
       "judged_by TEXT - - -",
       "context_snapshot_id context_snapshots.id NO ACTION | decision_id decisions.id CASCADE"},
      {"retired_events",
       "event_id TEXT 1 - 1 | decision_id TEXT 1 - - | reason TEXT 1 - - | "
       "retired_at INTEGER 1 - -",
       "decision_id decisions.id CASCADE | event_id preference_events.id NO ACTION"},
      {"status_history", "candidate_id TEXT 1 - 1 | status TEXT 1 - - | changed_at INTEGER 1 - 2",
       "candidate_id candidates.id CASCADE"},
      {"command_log",
       "seq INTEGER - - 1 | decision_id TEXT - - - | command_json TEXT 1 - - | "
       "inverse_json TEXT - - - | state TEXT 1 - - | executed_at INTEGER 1 - -",
       "decision_id decisions.id CASCADE"},
      {"media_analysis",
       "fingerprint TEXT 1 - 1 | payload_json TEXT 1 - - | analysed_at INTEGER 1 - -", ""},
      {"content_hashes", "fingerprint TEXT 1 - 1 | hash TEXT 1 - - | hashed_at INTEGER 1 - -", ""},
      {"document_blocks",
       "id TEXT 1 - 1 | decision_id TEXT 1 - - | document TEXT 1 - - | position INTEGER 1 - - | "
       "line_start INTEGER 1 - - | line_end INTEGER 1 - - | text TEXT 1 - - | "
       "provenance_json TEXT - - - | read_at INTEGER 1 - -",
       "decision_id decisions.id CASCADE"},
      {"block_owners",
       "block_id TEXT 1 - 1 | candidate_id TEXT 1 - 2 | placed_by TEXT 1 - - | "
       "placed_at INTEGER 1 - -",
       "block_id document_blocks.id CASCADE | candidate_id candidates.id CASCADE"},
      {"judgement_provenance",
       "event_id TEXT 1 - 1 | payload_json TEXT 1 - - | recorded_at INTEGER 1 - -",
       "event_id preference_events.id CASCADE"},
      {"pending_opens",
       "id TEXT 1 - 1 | decision_id TEXT 1 - - | candidate_id TEXT 1 - - | "
       "media_id TEXT 1 - - | opened_at INTEGER 1 - -",
       "decision_id decisions.id CASCADE"},
      {"annotations",
       "id TEXT 1 - 1 | decision_id TEXT 1 - - | subject_kind TEXT 1 - - | "
       "candidate_id TEXT - - - | media_id TEXT - - - | pair_left TEXT - - - | "
       "pair_right TEXT - - - | criterion_version INTEGER - - - | subject_json TEXT 1 - - | "
       "locus_json TEXT 1 - - | note TEXT 1 - - | author TEXT 1 - - | supersedes TEXT - - - | "
       "created_at INTEGER 1 - -",
       "decision_id decisions.id CASCADE | supersedes annotations.id SET NULL"},
      {"decision_requirements", "decision_id TEXT - - 1 | requirements TEXT 1 '[]' -",
       "decision_id decisions.id CASCADE"},
  };
  for (const auto& t : tables) {
    // NULLIF turns 0 into NULL, which rows_of prints as "-". Ordering by cid makes the position of
    // a column part of the check: a new column in the middle fails as surely as a missing one.
    EXPECT_EQ(joined(rows_of(conn,
                             "SELECT name, type, NULLIF(\"notnull\", 0), dflt_value, "
                             "NULLIF(pk, 0) FROM pragma_table_info(?1) ORDER BY cid",
                             t.name)),
              t.columns)
        << t.name;
    // Sorted by column name and not by declaration, so context_snapshot_id comes before
    // decision_id. The quotes are needed because from, table and to are SQL keywords. A table
    // without references gives the empty string.
    EXPECT_EQ(joined(rows_of(conn,
                             "SELECT \"from\", \"table\" || '.' || \"to\", on_delete "
                             "FROM pragma_foreign_key_list(?1) ORDER BY \"from\"",
                             t.name)),
              t.foreign_keys)
        << t.name;
  }
  // The order of columns counts. An index on decision_id and then seq can return one decision's
  // events in sequence; the reverse order could not look up the decision first.
  struct Index {
    const char* name;
    const char* columns;
  } indexes[] = {
      {"decisions_by_workspace", "workspace_id"},
      {"candidates_by_decision", "decision_id"},
      {"attribute_values_unreviewed", "review_state"},
      {"media_by_candidate", "candidate_id | position"},
      {"preference_events_by_decision", "decision_id | seq"},
      {"retired_events_by_decision", "decision_id"},
      {"command_log_by_decision", "decision_id | seq"},
      {"document_blocks_by_document", "decision_id | document | position"},
      {"block_owners_by_candidate", "candidate_id"},
      {"pending_opens_by_candidate", "decision_id | candidate_id"},
      {"annotations_by_candidate", "decision_id | candidate_id"},
      {"annotations_by_pair", "decision_id | pair_left | pair_right"},
      {"annotations_by_author", "decision_id | author"},
  };
  for (const auto& i : indexes)
    EXPECT_EQ(
        joined(rows_of(conn, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", i.name)),
        i.columns)
        << i.name;
  // Origin u marks an index that comes from a UNIQUE constraint. The key of preference_events is
  // seq, so this is what keeps the event id from being stored twice.
  EXPECT_EQ(int_of(conn,
                   "SELECT COUNT(*) FROM pragma_index_list('preference_events') "
                   "WHERE \"unique\" = 1 AND origin = 'u'"),
            1);
}

// --- Constraints and triggers --------------------------------------------------------

class Constraints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents are inserted before children because each statement is checked against the foreign
    // keys. The rows leave ev-1 with provenance, ev-2 retired and note-2 superseding note-1, which
    // the tests below build on.
    exec(conn_,
         "INSERT INTO workspaces VALUES ('ws-default', 'Parimonde', 1);"
         "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
         "  VALUES ('dec-1', 'ws-default', 'Chairs', '{\"goal\":\"rank_all\"}', 1);"
         "INSERT INTO candidates (id, decision_id, title, status, eligibility, created_at, "
         "  updated_at) VALUES ('cand-a', 'dec-1', 'A', 'INBOX', 'UNKNOWN', 1, 1),"
         "  ('cand-b', 'dec-1', 'B', 'INBOX', 'UNKNOWN', 1, 1);"
         "INSERT INTO status_history VALUES ('cand-a', 'INBOX', 1);"
         "INSERT INTO preference_events (id, decision_id, left_candidate_id, "
         "  right_candidate_id, outcome_json, source, created_at) VALUES "
         "  ('ev-1', 'dec-1', 'cand-a', 'cand-b', '{\"kind\":\"tie\"}', 'USER', 1),"
         "  ('ev-2', 'dec-1', 'cand-a', 'cand-b', '{\"kind\":\"skip\"}', 'USER', 2);"
         "INSERT INTO judgement_provenance VALUES ('ev-1', '{}', 1);"
         "INSERT INTO retired_events VALUES ('ev-2', 'dec-1', 'UNDONE', 3);"
         "INSERT INTO annotations (id, decision_id, subject_kind, candidate_id, subject_json, "
         "  locus_json, note, author, supersedes, created_at) VALUES "
         "  ('note-1', 'dec-1', 'CANDIDATE', 'cand-a', '{}', '{}', 'first', '', NULL, 1),"
         "  ('note-2', 'dec-1', 'CANDIDATE', 'cand-a', '{}', '{}', 'second', '', 'note-1', 2);");
  }
  // Wraps the raw error in a StoreError, as a caller of the store would see it; that is where the
  // prefix "database error: " comes from. A statement that succeeds gives "accepted".
  std::string refusal(const std::string& sql) {
    auto done = conn_.execute(sql);
    if (done) return "accepted";
    return StoreError(done.error()).message();
  }
  // Must stay above conn_: members are initialised in order of declaration and conn_ needs the
  // path. They are destroyed in reverse, so the connection closes first.
  TempDir dir_;
  sqlite::Connection conn_ = at_format(dir_.file("w.parim"), schema::kFormat);
};

TEST_F(Constraints, RefusedWritesReachTheCallerAsDatabaseErrors) {
  // The cases lean on the rows from SetUp. The second status of cand-a collides at time 1 although
  // the status differs, since the key is candidate and time. The word 'yesterday' cannot become an
  // integer, so a STRICT table refuses it instead of storing text.
  struct Case {
    const char* sql;
    const char* sentence;  // the whole sentence, or its beginning when it ends in "…"
  } cases[] = {
      {"UPDATE preference_events SET blind = 1 WHERE id = 'ev-1'",
       "database error: preference history is append-only: use a new event to supersede"},
      {"DELETE FROM preference_events WHERE id = 'ev-1'",
       "database error: preference history is append-only: retire the event instead"},
      {"UPDATE judgement_provenance SET payload_json = '[]'",
       "database error: judgement provenance is append-only: record a new answer instead"},
      {"DELETE FROM judgement_provenance WHERE event_id = 'ev-1'",
       "database error: judgement provenance is append-only: retire the answer instead"},
      {"INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
       "outcome_json, source, context_snapshot_id, created_at) VALUES ('ev-3', 'dec-1', "
       "'cand-a', 'cand-b', '{\"kind\":\"tie\"}', 'USER', 'ctx-none', 4)",
       "database error: FOREIGN KEY constraint failed"},
      {"INSERT INTO retired_events VALUES ('ev-none', 'dec-1', 'UNDONE', 4)",
       "database error: FOREIGN KEY constraint failed"},
      {"INSERT INTO candidates (id, decision_id, title, status, eligibility, created_at, "
       "updated_at) VALUES ('cand-c', 'dec-none', 'C', 'INBOX', 'UNKNOWN', 1, 1)",
       "database error: FOREIGN KEY constraint failed"},
      {"INSERT INTO annotations (id, decision_id, subject_kind, subject_json, locus_json, note, "
       "author, supersedes, created_at) VALUES ('note-3', 'dec-1', 'COMPARISON', '{}', '{}', "
       "'', '', 'note-3', 3)",
       "database error: CHECK constraint failed…"},
      {"INSERT INTO status_history VALUES ('cand-a', 'CONSIDERING', 1)",
       "database error: UNIQUE constraint failed: status_history.candidate_id, "
       "status_history.changed_at"},
      {"INSERT INTO workspaces VALUES ('ws-2', 'Other', 'yesterday')",
       "database error: cannot store TEXT value in INTEGER column workspaces.created_at"},
      {"INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
       "outcome_json, source, created_at) VALUES ('ev-1', 'dec-1', 'cand-a', 'cand-b', "
       "'{\"kind\":\"tie\"}', 'USER', 5)",
       "database error: UNIQUE constraint failed: preference_events.id"},
  };
  for (const auto& c : cases) {
    std::string want = c.sentence;
    const std::string got = refusal(c.sql);
    // Only the CHECK message is compared by its beginning. The mark at the end takes several bytes
    // in UTF-8, so its size is computed and not assumed to be 1.
    if (want.ends_with("…")) {
      want.resize(want.size() - std::string("…").size());
      EXPECT_TRUE(got.starts_with(want)) << c.sql << "\n  got: " << got;
    } else {
      EXPECT_EQ(got, want) << c.sql;
    }
  }
  // Refused statements changed nothing.
  EXPECT_EQ(joined(rows_of(conn_, "SELECT id, blind FROM preference_events ORDER BY seq")),
            "ev-1 0 | ev-2 0");
  // Still the value from SetUp and not the '[]' that the refused UPDATE tried to write.
  EXPECT_EQ(text_of(conn_, "SELECT payload_json FROM judgement_provenance"), "{}");
  EXPECT_EQ(int_of(conn_, "SELECT COUNT(*) FROM candidates"), 2);
  EXPECT_EQ(int_of(conn_, "SELECT COUNT(*) FROM workspaces"), 1);
  EXPECT_EQ(int_of(conn_, "SELECT COUNT(*) FROM status_history"), 1);
  EXPECT_EQ(int_of(conn_, "SELECT COUNT(*) FROM annotations"), 2);
}

// A NULL context is not checked against context_snapshots, whereas 'ctx-none' is refused above.
// The last statement shows that a retirement, unlike an event, may be deleted: retired_events has
// no trigger.
TEST_F(Constraints, AcceptedWrites) {
  // An event without a context, and any value in the one table that is not STRICT.
  for (const char* sql : {
           "INSERT INTO preference_events (id, decision_id, left_candidate_id, "
           "right_candidate_id, outcome_json, source, context_snapshot_id, created_at) VALUES "
           "('ev-3', 'dec-1', 'cand-a', 'cand-b', '{\"kind\":\"tie\"}', 'USER', NULL, 4)",
           "INSERT INTO decision_requirements VALUES ('dec-1', 42)",
           "DELETE FROM retired_events WHERE event_id = 'ev-2'",
       })
    EXPECT_EQ(refusal(sql), "accepted") << sql;
}

TEST_F(Constraints, DeletingADecisionTakesItsHistoryWithIt) {
  // Together with SetUp this gives each table in the list below at least one row; a count of 0
  // after the delete would prove nothing for a table that was empty before.
  exec(conn_,
       "INSERT INTO command_log (decision_id, command_json, inverse_json, state, executed_at) "
       "  VALUES ('dec-1', '{}', NULL, 'applied', 1);"
       "INSERT INTO context_snapshots VALUES ('ctx-1', 'dec-1', '{}', 1);"
       "INSERT INTO document_blocks VALUES ('blk-1', 'dec-1', 'a.md', 0, 1, 2, 'x', NULL, 1);"
       "INSERT INTO block_owners VALUES ('blk-1', 'cand-a', 'READER', 1);"
       "INSERT INTO pending_opens VALUES ('open-1', 'dec-1', 'cand-a', 'm-1', 1);"
       "INSERT INTO decision_requirements VALUES ('dec-1', '[]');"
       "INSERT INTO candidate_tags VALUES ('cand-a', 'oak');"
       "INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
       "  VALUES ('m-1', 'cand-a', '/a.jpg', 'IMAGE', 'PRIMARY', 0, 1);"
       "INSERT INTO attribute_values (candidate_id, key, value_json, source, review_state, "
       "  updated_at) VALUES ('cand-a', 'price', '{}', 'USER', 'UNREVIEWED', 1);");
  // retired_events refers to its event with NO ACTION, which would stop the delete if the row were
  // still there when the statement ends. It goes through its own cascade from decisions, so the
  // statement passes.
  EXPECT_EQ(refusal("DELETE FROM decisions WHERE id = 'dec-1'"), "accepted");
  for (const char* table :
       {"decisions", "candidates", "candidate_tags", "attribute_values", "media_items",
        "context_snapshots", "preference_events", "retired_events", "status_history", "command_log",
        "document_blocks", "block_owners", "judgement_provenance", "pending_opens", "annotations",
        "decision_requirements"})
    EXPECT_EQ(int_of(conn_, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  // Cascades run from parent to child only, so the workspace that owned the decision stays.
  EXPECT_EQ(int_of(conn_, "SELECT COUNT(*) FROM workspaces"), 1);

  // A number handed out once is never handed out again.
  exec(conn_,
       "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
       "  VALUES ('dec-2', 'ws-default', 'Lamps', '{}', 2);"
       "INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
       "  outcome_json, source, created_at) VALUES ('ev-9', 'dec-2', 'x', 'y', '{}', 'USER', 9);");
  // ev-1 and ev-2 had the numbers 1 and 2. Both rows are gone, yet the next event gets 3, because
  // AUTOINCREMENT remembers the highest number used.
  EXPECT_EQ(int_of(conn_, "SELECT seq FROM preference_events WHERE id = 'ev-9'"), 3);
}

TEST_F(Constraints, DeletingASupersededNoteClearsTheLink) {
  // The reference is ON DELETE SET NULL: note-2 outlives the note it replaced and only loses the
  // link. Under a cascade the newer note would vanish with the older one.
  EXPECT_EQ(refusal("DELETE FROM annotations WHERE id = 'note-1'"), "accepted");
  auto supersedes = conn_.prepare("SELECT supersedes FROM annotations WHERE id = 'note-2'");
  ASSERT_TRUE(supersedes && supersedes->step().value());
  EXPECT_TRUE(supersedes->is_null(0));
}

// --- Migrations of older files -------------------------------------------------------

TEST(Migrations, StatusesOfAFormat7FileBecomeTheArchivedFlag) {
  TempDir dir;
  const std::string path = dir.file("w.parim");
  {
    // The inner block closes this connection before Store::open migrates the same file.
    auto conn = at_format(path, 7);
    exec(conn,
         "INSERT INTO workspaces VALUES ('ws-default', 'Parimonde', 1);"
         "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
         "  VALUES ('dec-1', 'ws-default', 'Chairs', '{}', 1);"
         "INSERT INTO candidates (id, decision_id, title, status, eligibility, created_at, "
         "  updated_at) VALUES ('c1', 'dec-1', 'A', 'INBOX', 'UNKNOWN', 1, 1),"
         "  ('c2', 'dec-1', 'B', 'ARCHIVED', 'UNKNOWN', 1, 1),"
         "  ('c3', 'dec-1', 'C', 'REJECTED', 'UNKNOWN', 1, 1),"
         "  ('c4', 'dec-1', 'D', 'SHORTLISTED', 'UNKNOWN', 1, 1);"
         "INSERT INTO status_history VALUES ('c1', 'INBOX', 1), ('c2', 'INBOX', 1),"
         "  ('c2', 'ARCHIVED', 2), ('c4', 'SHORTLISTED', 3);");
  }
  // Opening the store is what runs the steps from format 7 up to the current one.
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().message();
  auto& conn = store->connection();
  EXPECT_EQ(schema::format_of(conn).value(), 21);
  // ARCHIVED and REJECTED both become CONSIDERING with the flag set, so c2 and c3 end up alike.
  // SHORTLISTED becomes CONSIDERING without the flag, and INBOX is left as it was.
  EXPECT_EQ(joined(rows_of(conn, "SELECT id, status, archived FROM candidates ORDER BY id")),
            "c1 INBOX 0 | c2 CONSIDERING 1 | c3 CONSIDERING 1 | c4 CONSIDERING 0");
  // History rows are renamed by the same rule but none are added or dropped: c2 keeps two entries
  // and c3, which had none, still has none.
  EXPECT_EQ(joined(rows_of(conn,
                           "SELECT candidate_id, status FROM status_history "
                           "ORDER BY candidate_id, changed_at")),
            "c1 INBOX | c2 INBOX | c2 CONSIDERING | c4 CONSIDERING");
}

// Starts from a file at format 20, one step short of the current format, so that opening it runs
// just the step that multiplies stored yen amounts by 100.
class YenStep : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = std::make_unique<sqlite::Connection>(at_format(path_, 20));
    exec(*conn_,
         "INSERT INTO workspaces VALUES ('ws-default', 'Parimonde', 1);"
         "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
         "  VALUES ('dec-1', 'ws-default', 'Chairs', '{}', 1);"
         "INSERT INTO candidates (id, decision_id, title, status, eligibility, created_at, "
         "  updated_at) VALUES ('c1', 'dec-1', 'A', 'INBOX', 'UNKNOWN', 1, 1);");
  }
  // Leaving out override_json stores NULL, so the rewrite also meets rows that have no override.
  void attribute(const std::string& key, const std::string& value,
                 std::optional<std::string> override_json = std::nullopt) {
    ASSERT_TRUE(conn_->execute(
        "INSERT INTO attribute_values (candidate_id, key, value_json, source, review_state, "
        "override_json, updated_at) VALUES ('c1', ?1, ?2, 'USER', 'UNREVIEWED', ?3, 1)",
        key, value, override_json));
  }
  // The row gets its seq from the database: the first command in a test is 1 and the second 2, and
  // the queries below find them by those numbers.
  void command(const std::string& command_json, std::optional<std::string> inverse_json) {
    ASSERT_TRUE(conn_->execute(
        "INSERT INTO command_log (decision_id, command_json, inverse_json, state, executed_at) "
        "VALUES ('dec-1', ?1, ?2, 'applied', 1)",
        command_json, inverse_json));
  }
  // Reads through conn_, so after a reset a test has to put an open connection back before it
  // calls this.
  std::string value(const std::string& sql) { return text_of(*conn_, sql); }

  TempDir dir_;
  // Built from dir_, which therefore has to be declared first.
  std::string path_ = dir_.file("w.parim");
  // Held by pointer so that a test can close the file before Store::open and later put in another
  // connection.
  std::unique_ptr<sqlite::Connection> conn_;
};

TEST_F(YenStep, RewritesOnlyTheDigitsOfYenAmounts) {
  // The odd spaces, the line break and the order of keys are there to be kept: the step edits
  // digits inside the text and does not write the JSON anew.
  const std::string spaced =
      "{ \"type\" : \"currency\",\n  \"value\": {\"code\": \"JPY\",  \"minor_units\" :1500 } }";
  const std::string usd =
      "{\"type\":\"currency\",\"value\":{\"minor_units\":1500,\"code\":\"USD\"}}";
  const std::string yen7 = "{\"type\":\"currency\",\"value\":{\"minor_units\":7,\"code\":\"JPY\"}}";
  // Cut off in the middle of the number, so it is not valid JSON. Such a row must come through
  // unchanged and must not stop the migration.
  const std::string broken =
      "{\"type\":\"currency\",\"value\":{\"code\":\"JPY\",\"minor_units\":15";
  attribute("price", spaced);
  // The value is in dollars and the override in yen, so one row shows that the two columns are
  // judged separately.
  attribute("usd", usd, yen7);
  attribute("broken", broken);
  // Two amounts lie deep inside one command, the second of them negative, so one text needs two
  // replacements. The first makes the text longer, which must not shift the place of the second.
  const std::string cmd =
      "{\"op\":\"set_attributes\",\"attributes\":[[\"price\",{\"value\":" + yen7 +
      ",\"user_override\":{\"type\":\"currency\",\"value\":{\"code\":\"JPY\",\"minor_units\":-3}}}]"
      "]}";
  command(cmd, yen7);
  // A command without amounts and with a NULL inverse has to pass through the step untouched.
  command("{\"op\":\"note\",\"text\":\"no money\"}", std::nullopt);
  conn_.reset();

  auto store = Store::open(path_);
  ASSERT_TRUE(store) << store.error().message();
  // Takes the connection out of the opened store, so that value() can read the migrated file.
  conn_ = std::make_unique<sqlite::Connection>(std::move(store->connection()));
  // 1500 has become 150000, and each space and line break stands where it was.
  EXPECT_EQ(
      value("SELECT value_json FROM attribute_values WHERE key = 'price'"),
      "{ \"type\" : \"currency\",\n  \"value\": {\"code\": \"JPY\",  \"minor_units\" :150000 } }");
  EXPECT_EQ(value("SELECT value_json FROM attribute_values WHERE key = 'usd'"), usd);
  EXPECT_EQ(value("SELECT override_json FROM attribute_values WHERE key = 'usd'"),
            "{\"type\":\"currency\",\"value\":{\"minor_units\":700,\"code\":\"JPY\"}}");
  EXPECT_EQ(value("SELECT value_json FROM attribute_values WHERE key = 'broken'"), broken);
  // Both amounts in the command have changed, 7 to 700 and -3 to -300; everything around them is
  // the same text.
  EXPECT_EQ(value("SELECT command_json FROM command_log WHERE seq = 1"),
            "{\"op\":\"set_attributes\",\"attributes\":[[\"price\",{\"value\":"
            "{\"type\":\"currency\",\"value\":{\"minor_units\":700,\"code\":\"JPY\"}},"
            "\"user_override\":{\"type\":\"currency\",\"value\":{\"code\":\"JPY\",\"minor_units\":-"
            "300}}}]]}");
  // The inverse is rewritten too. Otherwise undoing the command after the migration would bring
  // back an amount in the old unit.
  EXPECT_EQ(value("SELECT inverse_json FROM command_log WHERE seq = 1"),
            "{\"type\":\"currency\",\"value\":{\"minor_units\":700,\"code\":\"JPY\"}}");
  EXPECT_EQ(value("SELECT command_json FROM command_log WHERE seq = 2"),
            "{\"op\":\"note\",\"text\":\"no money\"}");
  EXPECT_EQ(schema::format_of(*conn_).value(), 21);
}

TEST_F(YenStep, AFailingRewriteLeavesTheFileAtFormat20) {
  const std::string yen = "{\"type\":\"currency\",\"value\":{\"minor_units\":1,\"code\":\"JPY\"}}";
  attribute("price", yen);
  // Makes any update of attribute_values fail. Since the stored amount is in yen, the step has to
  // update that row and so runs into the trigger.
  exec(*conn_,
       "CREATE TRIGGER keep_values BEFORE UPDATE ON attribute_values "
       "BEGIN SELECT RAISE(ABORT, 'values are frozen'); END;");
  conn_.reset();
  auto store = Store::open(path_);
  ASSERT_FALSE(store);
  // The trigger's own text reaches the caller behind the usual prefix.
  EXPECT_EQ(store.error().message(), "database error: values are frozen");
  // Opens the file without migrating it, so the format read next is the one the failed open left
  // behind.
  conn_ = std::make_unique<sqlite::Connection>(raw(path_));
  EXPECT_EQ(schema::format_of(*conn_).value(), 20);
  // The amount is still 1. Had it been multiplied while the format stayed at 20, the next open
  // would multiply it again.
  EXPECT_EQ(value("SELECT value_json FROM attribute_values"), yen);
}

// Each case finds the replacements with yen_amounts and applies them to the same text. When in and
// out are equal, the amount was not recognised or could not be multiplied.
TEST(YenAmounts, Table) {
  struct Case {
    // Printed when the case fails, to tell the rows of the table apart.
    const char* why;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"({"type":"currency","value":{"minor_units":1500,"code":"JPY"}})",
       R"({"type":"currency","value":{"minor_units":150000,"code":"JPY"}})"},
      {"negative", R"({"type":"currency","value":{"code":"JPY","minor_units":-12}})",
       R"({"type":"currency","value":{"code":"JPY","minor_units":-1200}})"},
      {"inside arrays and objects",
       R"([1,{"a":[{"type":"currency","value":{"minor_units":2,"code":"JPY"}}]},)"
       R"({"type":"currency","value":{"minor_units":3,"code":"JPY"}}])",
       R"([1,{"a":[{"type":"currency","value":{"minor_units":200,"code":"JPY"}}]},)"
       R"({"type":"currency","value":{"minor_units":300,"code":"JPY"}}])"},
      {"escaped key and value",
       R"({"\u0074ype":"currency","value":{"minor_units":4,"code":"J\u0050Y"}})",
       R"({"\u0074ype":"currency","value":{"minor_units":400,"code":"J\u0050Y"}})"},
      {"first of two keys counts",
       R"({"type":"currency","type":"text","value":{"minor_units":5,"code":"JPY"}})",
       R"({"type":"currency","type":"text","value":{"minor_units":500,"code":"JPY"}})"},
      {"other currency", R"({"type":"currency","value":{"minor_units":5,"code":"EUR"}})",
       R"({"type":"currency","value":{"minor_units":5,"code":"EUR"}})"},
      {"lower-case code", R"({"type":"currency","value":{"minor_units":5,"code":"jpy"}})",
       R"({"type":"currency","value":{"minor_units":5,"code":"jpy"}})"},
      {"units as text", R"({"type":"currency","value":{"minor_units":"5","code":"JPY"}})",
       R"({"type":"currency","value":{"minor_units":"5","code":"JPY"}})"},
      {"fraction", R"({"type":"currency","value":{"minor_units":5.5,"code":"JPY"}})",
       R"({"type":"currency","value":{"minor_units":5.5,"code":"JPY"}})"},
      {"exponent", R"({"type":"currency","value":{"minor_units":5e2,"code":"JPY"}})",
       R"({"type":"currency","value":{"minor_units":5e2,"code":"JPY"}})"},
      {"product would overflow",
       R"({"type":"currency","value":{"minor_units":92233720368547759,"code":"JPY"}})",
       R"({"type":"currency","value":{"minor_units":92233720368547759,"code":"JPY"}})"},
      {"a yen amount is not searched inside",
       R"({"type":"currency","value":{"minor_units":1,"code":"JPY","x":)"
       R"({"type":"currency","value":{"minor_units":1,"code":"JPY"}}}})",
       R"({"type":"currency","value":{"minor_units":100,"code":"JPY","x":)"
       R"({"type":"currency","value":{"minor_units":1,"code":"JPY"}}}})"},
      {"not JSON", R"({"type":"currency","value":{"minor_units":1,"code":"JPY"}} x)",
       R"({"type":"currency","value":{"minor_units":1,"code":"JPY"}} x)"},
      {"type is not a string", R"({"type":["currency"],"value":{"minor_units":1,"code":"JPY"}})",
       R"({"type":["currency"],"value":{"minor_units":1,"code":"JPY"}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(schema::apply_replacements(c.in, schema::yen_amounts(c.in)), c.out) << c.why;
  // Deep nesting is left alone rather than followed.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_TRUE(schema::yen_amounts(deep).empty());
}

TEST(Migrations, AFailedStepIsRolledBackAndRunAgainNextTime) {
  TempDir dir;
  const std::string path = dir.file("w.parim");
  {
    // Format 11 is the last one before the step that this test makes fail.
    auto conn = at_format(path, 11);
    // Step 12 adds criterion, then criterion_version: the second ALTER meets this column.
    exec(conn, "ALTER TABLE decisions ADD COLUMN criterion_version INTEGER");
  }
  // The open fails as a whole: the caller gets no store on a half-migrated file.
  auto failed = Store::open(path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), StoreError::Kind::Sqlite);
  EXPECT_EQ(failed.error().message(), "database error: duplicate column name: criterion_version");
  {
    auto conn = raw(path);
    // The format number belongs to the same transaction as the step, so it went back along with
    // it.
    EXPECT_EQ(schema::format_of(conn).value(), 11);
    // The step's first ALTER went with the rollback.
    EXPECT_EQ(int_of(conn,
                     "SELECT COUNT(*) FROM pragma_table_info('decisions') "
                     "WHERE name = 'criterion'"),
              0);
    // Takes away the column that stood in the way. Nothing else needs repair, because the failed
    // attempt left no trace.
    exec(conn, "ALTER TABLE decisions DROP COLUMN criterion_version");
  }
  // Starts again at step 12 and goes on to the current format.
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_EQ(schema::format_of(store->connection()).value(), 21);
}

TEST(Migrations, LaterStepsKeepObjectsThatAlreadyExist) {
  TempDir dir;
  const std::string path = dir.file("w.parim");
  {
    auto conn = at_format(path, 19);
    // At format 19 this table does not exist yet; a later step adds it. The column kept is not
    // part of the real layout, so it marks the table made here.
    exec(conn, "CREATE TABLE decision_requirements (decision_id TEXT PRIMARY KEY, kept TEXT)");
  }
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().message();
  // The marker column is still there, so the step neither failed on the existing table nor
  // replaced it with its own.
  EXPECT_EQ(int_of(store->connection(),
                   "SELECT COUNT(*) FROM pragma_table_info('decision_requirements') "
                   "WHERE name = 'kept'"),
            1);
}

TEST(Migrations, StepsCommittedByAnotherConnectionMeanwhileAreSkipped) {
  TempDir dir;
  const std::string path = dir.file("w.parim");
  // Both connections start on the same new file, which is at format 0.
  auto mine = raw(path);
  auto other = raw(path);
  // `mine` reads format 0, then waits for the write lock that `other` holds; while it
  // waits, `other` gives the lock up and migrates the whole file.
  exec(other, "BEGIN IMMEDIATE");
  // Carries what the handler needs through its void pointer: the connection to let go and the
  // number of times it was called.
  struct Race {
    sqlite::Connection* other;
    int calls = 0;
  } race{&other};
  // SQLite calls the handler while the lock is held elsewhere. A nonzero result makes it try again
  // and 0 makes it give up with a busy error. The lambda captures nothing, so it can be passed as
  // a plain C function.
  sqlite3_busy_handler(
      mine.handle(),
      [](void* p, int) -> int {
        auto* r = static_cast<Race*>(p);
        // Only the first call releases the lock and migrates; any later call would just ask for
        // another try.
        if (r->calls++ == 0) {
          (void)r->other->exec_batch("ROLLBACK");
          // If the other migration fails, giving up lets the outer migrate return an error, which
          // the assertion below reports.
          if (!schema::migrate(*r->other)) return 0;
        }
        return 1;
      },
      &race);
  // By the time the lock is granted, the format read earlier is out of date. It has to be read
  // again under the lock for the finished steps to be skipped.
  auto ok = schema::migrate(mine);
  // Running step 1 a second time would fail on the tables that exist.
  ASSERT_TRUE(ok) << ok.error().describe();
  // One call shows that the wait did happen and that a single retry was enough to get the lock.
  EXPECT_EQ(race.calls, 1);
  EXPECT_EQ(schema::format_of(mine).value(), 21);
  // Even with no step left to run, the transaction begun to get the lock must be closed, or this
  // connection would go on blocking other writers.
  EXPECT_FALSE(mine.in_transaction());
}

}  // namespace
}  // namespace parimonde::store

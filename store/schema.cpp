// The 21 steps of the workspace format and their runner.
//
// Steps 1 to 15 create and alter without IF NOT EXISTS, so meeting an object that already
// exists fails the step; steps 16 to 20 create only what is missing. Step 8 is the one SQL
// step that rewrites values: the former ARCHIVED and REJECTED statuses become the
// `archived` flag, and every status but INBOX becomes CONSIDERING.
#include "store/schema.hpp"

#include <array>

#include <fmt/format.h>

namespace parimonde::store::schema {

namespace {

// The append-only history rests on two triggers. Updates to preference_events are refused
// outright; a delete is refused while the event's decision exists, so events go only with their
// decision, whose row is already gone when the cascade reaches them. An event's candidate ids
// carry no reference, so removing a candidate neither fails on its events nor removes them.
// status_history is keyed by candidate and time, so two rows of one candidate need different
// changed_at values.
constexpr const char* kStep1 = R"sql(
CREATE TABLE workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE decisions (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  goal TEXT NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;
CREATE INDEX decisions_by_workspace ON decisions(workspace_id);

CREATE TABLE candidates (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  subtitle TEXT,
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  eligibility TEXT NOT NULL,
  variant_group TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;
CREATE INDEX candidates_by_decision ON candidates(decision_id);

CREATE TABLE candidate_tags (
  candidate_id TEXT NOT NULL REFERENCES candidates(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  PRIMARY KEY (candidate_id, tag)
) STRICT;

CREATE TABLE attribute_values (
  candidate_id TEXT NOT NULL REFERENCES candidates(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value_json TEXT NOT NULL,
  source TEXT NOT NULL,
  source_ref TEXT,
  confidence REAL,
  review_state TEXT NOT NULL,
  override_json TEXT,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (candidate_id, key)
) STRICT;
CREATE INDEX attribute_values_unreviewed ON attribute_values(review_state)
  WHERE review_state = 'UNREVIEWED';

CREATE TABLE media_items (
  id TEXT PRIMARY KEY,
  candidate_id TEXT NOT NULL REFERENCES candidates(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  checksum TEXT,
  kind TEXT NOT NULL,
  role TEXT NOT NULL,
  focal_json TEXT,
  missing INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;
CREATE INDEX media_by_candidate ON media_items(candidate_id, position);

CREATE TABLE context_snapshots (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  payload_json TEXT NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE preference_events (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  decision_id TEXT NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  left_candidate_id TEXT NOT NULL,
  right_candidate_id TEXT NOT NULL,
  outcome_json TEXT NOT NULL,
  source TEXT NOT NULL,
  context_snapshot_id TEXT REFERENCES context_snapshots(id),
  blind INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
) STRICT;
CREATE INDEX preference_events_by_decision ON preference_events(decision_id, seq);
CREATE TRIGGER preference_events_immutable_update
BEFORE UPDATE ON preference_events
BEGIN
  SELECT RAISE(ABORT, 'preference history is append-only: use a new event to supersede');
END;
CREATE TRIGGER preference_events_immutable_delete
BEFORE DELETE ON preference_events
WHEN (SELECT COUNT(*) FROM decisions WHERE id = OLD.decision_id) > 0
BEGIN
  SELECT RAISE(ABORT, 'preference history is append-only: retire the event instead');
END;

CREATE TABLE retired_events (
  event_id TEXT PRIMARY KEY REFERENCES preference_events(id),
  decision_id TEXT NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  reason TEXT NOT NULL,
  retired_at INTEGER NOT NULL
) STRICT;
CREATE INDEX retired_events_by_decision ON retired_events(decision_id);

CREATE TABLE status_history (
  candidate_id TEXT NOT NULL REFERENCES candidates(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  changed_at INTEGER NOT NULL,
  PRIMARY KEY (candidate_id, changed_at)
) STRICT;
)sql";

// An entry may have no decision (NULL), and then no cascade removes it. AUTOINCREMENT keeps seq
// from reusing the number of a deleted entry.
constexpr const char* kStep2 = R"sql(
CREATE TABLE command_log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  decision_id TEXT REFERENCES decisions(id) ON DELETE CASCADE,
  command_json TEXT NOT NULL,
  inverse_json TEXT,
  state TEXT NOT NULL,
  executed_at INTEGER NOT NULL
) STRICT;
CREATE INDEX command_log_by_decision ON command_log(decision_id, seq);
)sql";

constexpr const char* kStep3 = R"sql(
CREATE TABLE media_analysis (
  fingerprint TEXT PRIMARY KEY,
  payload_json TEXT NOT NULL,
  analysed_at INTEGER NOT NULL
) STRICT;
)sql";

// Adding a column does not fire the table's update trigger, so the append-only history can still
// gain one; events already stored read NULL.
constexpr const char* kStep4 =
    "ALTER TABLE preference_events ADD COLUMN inferred_expectation TEXT;";
constexpr const char* kStep5 = "ALTER TABLE candidates ADD COLUMN content TEXT;";
// SQLite adds a NOT NULL column to an existing table only with a non-null default; here existing
// decisions get an empty JSON array.
constexpr const char* kStep6 =
    "ALTER TABLE decisions ADD COLUMN pairing TEXT NOT NULL DEFAULT '[]';";
constexpr const char* kStep7 =
    "ALTER TABLE decisions ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;";

// The flag must be set before the statuses are rewritten, as afterwards nothing tells a rejected
// candidate from the others. A REJECTED row ends as CONSIDERING with archived = 1; an INBOX row
// stays INBOX with archived = 0.
constexpr const char* kStep8 = R"sql(
ALTER TABLE candidates ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;
UPDATE candidates SET archived = 1 WHERE status IN ('ARCHIVED', 'REJECTED');
UPDATE candidates SET status = 'CONSIDERING' WHERE status <> 'INBOX';
UPDATE status_history SET status = 'CONSIDERING' WHERE status <> 'INBOX';
)sql";

constexpr const char* kStep9 =
    "ALTER TABLE decisions ADD COLUMN card_keys TEXT NOT NULL DEFAULT '[]';";
constexpr const char* kStep10 = "ALTER TABLE preference_events ADD COLUMN judged_by TEXT;";
constexpr const char* kStep11 = "ALTER TABLE decisions ADD COLUMN composition TEXT;";
constexpr const char* kStep12 = R"sql(
ALTER TABLE decisions ADD COLUMN criterion TEXT;
ALTER TABLE decisions ADD COLUMN criterion_version INTEGER NOT NULL DEFAULT 1;
)sql";

constexpr const char* kStep13 = R"sql(
CREATE TABLE content_hashes (
  fingerprint TEXT PRIMARY KEY,
  hash TEXT NOT NULL,
  hashed_at INTEGER NOT NULL
) STRICT;
)sql";

constexpr const char* kStep14 = "ALTER TABLE attribute_values ADD COLUMN provenance_json TEXT;";
constexpr const char* kStep15 =
    "ALTER TABLE decisions ADD COLUMN dimensions TEXT NOT NULL DEFAULT '[]';";

// The two-column key lets a block belong to several candidates, but to each only once. Deleting a
// candidate removes its ownership rows and leaves the blocks.
constexpr const char* kStep16 = R"sql(
CREATE TABLE IF NOT EXISTS document_blocks (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  document TEXT NOT NULL,
  position INTEGER NOT NULL,
  line_start INTEGER NOT NULL,
  line_end INTEGER NOT NULL,
  text TEXT NOT NULL,
  provenance_json TEXT,
  read_at INTEGER NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS document_blocks_by_document
  ON document_blocks(decision_id, document, position);
CREATE TABLE IF NOT EXISTS block_owners (
  block_id TEXT NOT NULL REFERENCES document_blocks(id) ON DELETE CASCADE,
  candidate_id TEXT NOT NULL REFERENCES candidates(id) ON DELETE CASCADE,
  placed_by TEXT NOT NULL,
  placed_at INTEGER NOT NULL,
  PRIMARY KEY (block_id, candidate_id)
) STRICT;
CREATE INDEX IF NOT EXISTS block_owners_by_candidate ON block_owners(candidate_id);
)sql";

// The event_id key is what ON CONFLICT(event_id) in record_judgement_provenance relies on. Of its
// three ids, pending_opens references only the decision, so an open naming an unknown candidate or
// media item is accepted.
constexpr const char* kStep17 = R"sql(
CREATE TABLE IF NOT EXISTS judgement_provenance (
  event_id TEXT PRIMARY KEY REFERENCES preference_events(id) ON DELETE CASCADE,
  payload_json TEXT NOT NULL,
  recorded_at INTEGER NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS pending_opens (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  candidate_id TEXT NOT NULL,
  media_id TEXT NOT NULL,
  opened_at INTEGER NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS pending_opens_by_candidate ON pending_opens(decision_id, candidate_id);
)sql";

// Deleting an annotation leaves the one that superseded it, with supersedes set to NULL; the CHECK
// stops a row from naming itself. The pair index tells left from right, so a lookup must use the
// stored order.
constexpr const char* kStep18 = R"sql(
CREATE TABLE IF NOT EXISTS annotations (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  subject_kind TEXT NOT NULL,
  candidate_id TEXT,
  media_id TEXT,
  pair_left TEXT,
  pair_right TEXT,
  criterion_version INTEGER,
  subject_json TEXT NOT NULL,
  locus_json TEXT NOT NULL,
  note TEXT NOT NULL,
  author TEXT NOT NULL,
  supersedes TEXT REFERENCES annotations(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  CHECK (supersedes IS NULL OR supersedes <> id)
) STRICT;
CREATE INDEX IF NOT EXISTS annotations_by_candidate ON annotations(decision_id, candidate_id);
CREATE INDEX IF NOT EXISTS annotations_by_pair ON annotations(decision_id, pair_left, pair_right);
CREATE INDEX IF NOT EXISTS annotations_by_author ON annotations(decision_id, author);
)sql";

// A delete passes only once the event row is gone, which is so when the cascade from
// preference_events gets here. A second record for an event does nothing rather than update, so it
// does not trip the update trigger.
constexpr const char* kStep19 = R"sql(
CREATE TRIGGER IF NOT EXISTS judgement_provenance_immutable_update
BEFORE UPDATE ON judgement_provenance
BEGIN
  SELECT RAISE(ABORT, 'judgement provenance is append-only: record a new answer instead');
END;
CREATE TRIGGER IF NOT EXISTS judgement_provenance_immutable_delete
BEFORE DELETE ON judgement_provenance
WHEN (SELECT COUNT(*) FROM preference_events WHERE id = OLD.event_id) > 0
BEGIN
  SELECT RAISE(ABORT, 'judgement provenance is append-only: retire the answer instead');
END;
)sql";

// The table starts empty, so a decision made before this step has no row, which is not the same as
// a row holding '[]'.
constexpr const char* kStep20 = R"sql(
CREATE TABLE IF NOT EXISTS decision_requirements (
  decision_id TEXT PRIMARY KEY REFERENCES decisions(id) ON DELETE CASCADE,
  requirements TEXT NOT NULL DEFAULT '[]'
);
)sql";

// Step n is kSqlSteps[n - 1]; step 21 is code.
constexpr std::array<const char*, 20> kSqlSteps{
    kStep1,  kStep2,  kStep3,  kStep4,  kStep5,  kStep6,  kStep7,  kStep8,  kStep9,  kStep10,
    kStep11, kStep12, kStep13, kStep14, kStep15, kStep16, kStep17, kStep18, kStep19, kStep20,
};

// Steps count from 1 and the array from 0: step 20 is kSqlSteps[19], and 21 falls through to the
// coded step. Callers must pass at least 1.
sqlite::Result<void> run_step(sqlite::Connection& conn, int n) {
  if (n <= static_cast<int>(kSqlSteps.size())) return conn.exec_batch(kSqlSteps[n - 1]);
  return yen_in_hundredths(conn);
}

// 2.3 to 2.6 of one step, inside the transaction just begun.
sqlite::Result<void> step_in_transaction(sqlite::Connection& conn, int n, bool& skipped) {
  // The format is read again under the write lock, as another connection may have migrated since
  // migrate_to looked. If both saw 19 and the other committed step 20 first, this reads 20 and
  // skips.
  auto w = format_of(conn);
  if (!w) return std::unexpected(std::move(w.error()));
  if (*w >= n) {
    skipped = true;
    return {};
  }
  // On failure the transaction is left open for migrate_to to roll back.
  if (auto ok = run_step(conn, n); !ok) return ok;
  // n is one of our own step numbers, never outside input.
  if (auto ok = conn.exec_batch(fmt::format("PRAGMA user_version = {}", n)); !ok) return ok;
  // user_version is stored in the database and belongs to the transaction, so the step's changes
  // and its number are committed together or not at all.
  return conn.exec_batch("COMMIT");
}

}  // namespace

// A new database reads 0, so no step counts as done.
sqlite::Result<std::int64_t> format_of(sqlite::Connection& conn) {
  return conn.query_int64("PRAGMA user_version");
}

sqlite::Result<void> migrate(sqlite::Connection& conn) { return migrate_to(conn, kFormat); }

// Each step commits on its own, so a failure at step 12 keeps 1 to 11 and a later call resumes at
// 12. A database already at or beyond `last` is left as it is and the call succeeds.
sqlite::Result<void> migrate_to(sqlite::Connection& conn, int last) {
  auto v = format_of(conn);
  if (!v) return std::unexpected(std::move(v.error()));
  for (int n = 1; n <= last && n <= kFormat; ++n) {
    if (*v >= n) continue;
    // IMMEDIATE takes the write lock at once, so the format read inside cannot go stale before
    // COMMIT.
    if (auto ok = conn.exec_batch("BEGIN IMMEDIATE"); !ok) return ok;
    bool skipped = false;
    auto ok = step_in_transaction(conn, n, skipped);
    if (!ok || skipped) {
      // SQLite ends the transaction itself on some errors, such as a full disk, and a ROLLBACK
      // would then fail. Its result is dropped so that the caller gets the step's own error.
      if (conn.in_transaction()) (void)conn.exec_batch("ROLLBACK");
      if (!ok) return ok;
    }
  }
  return {};
}

}  // namespace parimonde::store::schema

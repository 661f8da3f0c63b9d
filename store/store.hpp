// Store: the workspace database handle, one SQLite connection and nothing else.
//
// `open` prepares the connection in a fixed order: open (read-write, create, URI names, no
// SQLite mutex, extended result codes), busy timeout 5000 ms, the format check that
// refuses a file written by a newer version before anything is written, the SQL function
// "unicode_lower", foreign keys, WAL, synchronous NORMAL, and the migrations up to
// schema::kFormat.
//
// The store takes no lock, caches no statement and opens no transaction of its own (only
// the migrations do, while opening): callers hold the application's one lock around it
// and open the transaction around their writes (sqlite::Transaction on `connection()`).
// Not copyable; movable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/event.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"
#include "kernel/retired.hpp"
#include "store/candidates.hpp"
#include "store/command_log.hpp"
#include "store/decisions.hpp"
#include "store/error.hpp"
#include "store/history.hpp"
#include "store/model/attribute_value.hpp"
#include "store/model/requirement.hpp"
#include "store/sqlite.hpp"

namespace parimonde::store {

// The id and name of the first workspace row, written by the set-up when there is none.
inline constexpr std::string_view kFirstWorkspaceId = "ws-default";
inline constexpr std::string_view kFirstWorkspaceName = "Parimonde";

// "this file was saved by a newer version of Parimonde (format {file}; this version reads
// up to {ours}). Update Parimonde to open it."
std::string newer_format_sentence(std::int64_t file_format, std::int64_t readable_format);

class Store {
 public:
  // Opens and prepares the workspace at `path`: Refused for a newer file (the file is left
  // as it was), Sqlite for any failure of SQLite or of a migration step.
  static Result<Store> open(const std::string& path);

  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The one connection, for the callers' transactions and statements of their own.
  sqlite::Connection& connection() { return conn_; }

  // --- Workspaces ---------------------------------------------------------------------
  // True when `workspaces` has no row.
  Result<bool> is_empty();
  // The oldest workspace's id (smallest created_at, then smallest id), or none.
  Result<std::optional<std::string>> first_workspace();
  // "INSERT INTO workspaces (id, name, created_at) VALUES (?1, ?2, ?3)".
  Result<void> insert_workspace(std::string_view id, std::string_view name,
                                std::int64_t created_at);
  // The first workspace row: "ws-default", "Parimonde", now.
  Result<void> insert_first_workspace();

  // --- Identifiers (store/ids.cpp) ----------------------------------------------------
  // "dec-", "cand-" or "ev-" followed by a fresh random version-4 UUID (40, 41, 39
  // characters). Read and write nothing; uniqueness rests on the randomness alone.
  std::string new_decision_id() const;
  std::string new_candidate_id() const;
  std::string new_event_id() const;

  // --- Caches (store/caches.cpp) ------------------------------------------------------
  // Opaque key-value texts, one row per key; a write replaces the value and its time.
  Result<std::optional<std::string>> content_hash(std::string_view fingerprint);
  Result<void> remember_content_hash(std::string_view fingerprint, std::string_view hash);
  Result<std::optional<std::string>> cached_analysis(std::string_view key);
  Result<void> cache_analysis(std::string_view key, std::string_view payload);

  // --- Later parts add their operations below, one section per concern, each defined in
  // its own store/<concern>.cpp over `conn_`: preference history, command log rows,
  // summaries, decisions, candidates, attribute values, whole candidates, document blocks,
  // media items, annotations, judgement provenance and pending opens. -----------------

  // --- Preference history (store/history.cpp) ----------------------------------------
  // Whether an event with this id is stored, in any decision.
  Result<bool> event_recorded(std::string_view event);
  // Inserts the event's row (created_at now). `expectation` is the outcome the current
  // graph had inferred for the pair before it was asked, if any. A repeated id fails.
  Result<void> record_preference(std::string_view decision, const kernel::PreferenceEvent& event,
                                 const std::optional<kernel::Outcome>& expectation);
  // Creates or replaces the event's one retirement row; the event must be stored.
  Result<void> retire_event(std::string_view event, std::string_view decision,
                            RetirementReason reason);
  // Removes the event's retirement row; none to remove is success.
  Result<void> reinstate_event(std::string_view event);
  // The event's reason, none when it is not retired; Corrupt for an unreadable token.
  Result<std::optional<RetirementReason>> retirement_reason(std::string_view event);
  // Every event of the decision in recording order (seq), retired ones included.
  // Corrupt when any outcome, source or attribution does not read; nothing partial.
  Result<std::vector<kernel::PreferenceEvent>> load_events(std::string_view decision);
  // The decision's retired and undone sets. An unreadable reason counts as retired, not
  // undone, and is no error here.
  Result<kernel::Retired> retired_events(std::string_view decision);
  // The kernel's graph of the unarchived candidates and the events between them, the
  // retired ones filtered by the kernel; its refusal is Kernel.
  Result<kernel::PreferenceGraph> current_graph(std::string_view decision);

  // --- Command log rows (store/command_log.cpp) --------------------------------------
  // Marks the decision's undone rows discarded, then appends as append_note does.
  Result<std::int64_t> append_command(std::string_view decision, std::string_view command,
                                      std::optional<std::string_view> inverse);
  // Appends an "applied" row (executed_at now) and gives its seq; leaves undone rows be.
  Result<std::int64_t> append_note(std::string_view decision, std::string_view command,
                                   std::optional<std::string_view> inverse);
  // Every row of the decision, discarded ones included, by seq.
  Result<std::vector<CommandRow>> command_history(std::string_view decision);
  // The newest applied row that has an inverse, with that inverse.
  Result<std::optional<LoggedText>> undoable(std::string_view decision);
  // The oldest undone row, with its command.
  Result<std::optional<LoggedText>> redoable(std::string_view decision);
  // Sets a row's state; an unknown seq changes nothing and succeeds.
  Result<void> set_command_state(std::int64_t seq, std::string_view state);
  // Every applied row that has an inverse, newest first.
  Result<std::vector<LoggedText>> undoable_all(std::string_view decision);
  // The row's command text, none for an unknown seq.
  Result<std::optional<std::string>> logged_command(std::int64_t seq);
  // The row's inverse text, none for an unknown seq or a NULL inverse.
  Result<std::optional<std::string>> logged_inverse(std::int64_t seq);
  // Replace or clear (the row is then never undone) a row's inverse.
  Result<void> set_inverse(std::int64_t seq, std::string_view inverse);
  Result<void> forfeit_inverse(std::int64_t seq);

  // --- Decisions (store/decisions.cpp) -----------------------------------------------
  // Every decision of every workspace: unarchived first, newest first, then by id.
  Result<std::vector<DecisionSummary>> list_decisions();
  // The single-decision reads below fail with NotFound "decision {id}" for an unknown id,
  // except decision_archived, which reads it as not archived.
  Result<DecisionMeta> decision_meta(std::string_view decision);
  // Corrupt when the stored goal does not read.
  Result<kernel::RankingGoal> decision_goal(std::string_view decision);
  // An unreadable list reads as empty, never in part.
  Result<std::vector<Pairing>> decision_pairing(std::string_view decision);
  Result<bool> decision_archived(std::string_view decision);
  Result<std::vector<std::string>> decision_card_keys(std::string_view decision);
  Result<std::vector<std::string>> decision_dimensions(std::string_view decision);
  Result<Criterion> decision_criterion(std::string_view decision);
  // The composition policy's text as stored, not read here.
  Result<std::optional<std::string>> decision_composition(std::string_view decision);
  // Empty without a requirements row; Corrupt when the stored list does not read.
  Result<model::Requirements> decision_requirements(std::string_view decision);
  // Deletes an archived decision and, by the schema's cascades, everything of it, its
  // history included, in one statement. Refused (kOnlyArchivedDeletable) for an unknown
  // or unarchived decision. Not a command: it cannot be undone.
  Result<void> delete_archived_decision(std::string_view decision);

  // --- Candidates (store/candidates.cpp) ---------------------------------------------
  // Inserts the candidate (INBOX, UNKNOWN, not archived, created = updated = now), its
  // tags and its first status row; gives `id` back. A used id or an unknown decision fails.
  Result<kernel::CandidateId> add_candidate(std::string_view decision, std::string_view id,
                                            const NewCandidate& candidate);
  // The decision's candidate ids in byte order, archived ones included / left out.
  Result<std::vector<kernel::CandidateId>> candidate_ids(std::string_view decision);
  Result<std::vector<kernel::CandidateId>> active_candidate_ids(std::string_view decision);
  // Sets the flag and updated_at; an unknown id changes nothing and succeeds.
  Result<void> set_archived(std::string_view candidate, bool archived);
  // Replaces the four texts (none clears) and updated_at; NotFound "candidate {id}".
  Result<void> update_candidate(std::string_view candidate, std::string_view title,
                                std::optional<std::string_view> subtitle, std::string_view notes,
                                std::optional<std::string_view> content);
  // Deletes a never-compared candidate with its notes, pending opens and (by cascade)
  // everything it owns; Refused, deleting nothing, while any event names it.
  Result<void> remove_candidate(std::string_view candidate);
  // Events of any decision naming the candidate on either side, retired ones included.
  Result<std::int64_t> comparisons_naming(std::string_view candidate);

  // --- Attribute values (store/attributes.cpp) ---------------------------------------
  // The candidate's attributes ascending by key (byte order); Corrupt, nothing partial,
  // when any row does not read.
  Result<model::AttributeList> attributes_of(std::string_view candidate);
  // The value under exactly `key`, or none; fails whenever attributes_of does.
  Result<std::optional<model::AttributeValue>> attribute(std::string_view candidate,
                                                         std::string_view key);
  // Inserts or wholly replaces the row: nothing of an earlier record survives.
  Result<void> set_attribute(std::string_view candidate, std::string_view key,
                             const model::AttributeValue& value);
  // Sets the review state and updated_at only; no such row is success.
  Result<void> set_review_state(std::string_view candidate, std::string_view key,
                                model::ReviewState state);

 private:
  explicit Store(sqlite::Connection conn) : conn_(std::move(conn)) {}
  sqlite::Connection conn_;
};

}  // namespace parimonde::store

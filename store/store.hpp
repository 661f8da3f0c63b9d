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
#include "store/annotations.hpp"
#include "store/blocks.hpp"
#include "store/candidate.hpp"
#include "store/candidates.hpp"
#include "store/command_log.hpp"
#include "store/decisions.hpp"
#include "store/error.hpp"
#include "store/history.hpp"
#include "store/media.hpp"
#include "store/model/annotation.hpp"
#include "store/model/attribute_value.hpp"
#include "store/model/judgement_provenance.hpp"
#include "store/model/provenance.hpp"
#include "store/model/requirement.hpp"
#include "store/sqlite.hpp"
#include "store/summaries.hpp"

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
  // characters). Read and write nothing; uniqueness rests on the randomness alone. A
  // failing system random source is a Refused carrying its sentence: an id that is not
  // random would break uniqueness, so none is made up.
  Result<std::string> new_decision_id() const;
  Result<std::string> new_candidate_id() const;
  Result<std::string> new_event_id() const;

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

  // --- Whole candidates (store/whole_candidates.cpp) ---------------------------------
  // The candidate with its tags, attributes, media and held blocks; NotFound
  // "candidate {id}"; any part that does not read fails the whole read.
  Result<Candidate> get_candidate(std::string_view candidate);
  // Every candidate of the decision, archived ones included, ascending by id.
  Result<std::vector<Candidate>> list_candidates(std::string_view decision);

  // --- Document blocks (store/blocks.cpp) --------------------------------------------
  // Replaces what the decision holds of one document with a new reading: the document's
  // blocks whose ids the reading lacks go, with their holdings; each given block is filed
  // under `document` (not its own document member) with read_at now. A block already
  // stored keeps its row, decision, document and holders and takes the new numbers, text
  // and provenance. An id listed twice: the later block wins.
  Result<void> record_blocks(std::string_view decision, std::string_view document,
                             const std::vector<model::SourceBlock>& blocks);
  // The candidate's held blocks by document (byte order), then position.
  Result<std::vector<model::HeldBlock>> blocks_of(std::string_view candidate);
  // One document's blocks by position, each with its holders in id order.
  Result<std::vector<BlockWithHolders>> blocks_of_document(std::string_view decision,
                                                           std::string_view document);
  // A block's holders by candidate id; empty for an unheld or unknown block.
  Result<std::vector<BlockOwner>> block_owners(std::string_view block);
  // Replaces the block's holders (placed_at now). Holders whose candidate is gone are
  // skipped, as is everything when the block is gone; a candidate named twice keeps its
  // first placement.
  Result<void> set_block_owners(std::string_view block, const std::vector<BlockOwner>& owners);
  // Deletes the document's blocks in the decision, with their holdings.
  Result<void> forget_blocks(std::string_view decision, std::string_view document);
  // The documents the decision holds at least one block of, once each, in byte order.
  Result<std::vector<std::string>> documents_read(std::string_view decision);

  // --- Media items (store/media.cpp) --------------------------------------------------
  // The candidate's items by position, size_bytes and preview absent; Corrupt, nothing
  // partial, for a bad kind or role token or a focal region that does not read.
  Result<std::vector<MediaItem>> media_of(std::string_view candidate);
  // One item of the decision's candidates whose path is exactly `path` (byte for byte),
  // or none; which one when several share the path is not defined.
  Result<std::optional<ExistingMedia>> media_at_path(std::string_view decision,
                                                     std::string_view path);
  // The item's checksum; none for an unknown item or a NULL checksum.
  Result<std::optional<std::string>> media_checksum(std::string_view media);

  // --- Annotations (store/annotations.cpp) --------------------------------------------
  // Inserts the note with its routing columns; the database refuses a used id, an unknown
  // decision, a `supersedes` naming no note or the note itself. Corrupt, writing nothing,
  // for a locus number that is not finite.
  Result<void> add_annotation(std::string_view decision, const model::Annotation& note);
  // Found by id alone, in whatever decision; none when no row has it.
  Result<std::optional<model::Annotation>> annotation(std::string_view id);
  Result<std::optional<std::string>> annotation_decision(std::string_view id);
  // A note whose `supersedes` names `id`, or none.
  Result<std::optional<std::string>> annotation_successor(std::string_view id);
  // The note and its predecessors, oldest first, `id` last; empty for an unknown id. The
  // walk stops at a missing predecessor or an id met before.
  Result<std::vector<model::Annotation>> annotation_lineage(std::string_view id);
  // The current comparison notes on the pair (either order, every criterion version),
  // newest first, equal times by id.
  Result<std::vector<model::Annotation>> annotations_for_pair(std::string_view decision,
                                                              std::string_view a,
                                                              std::string_view b);
  // The current notes on the candidate and on its media items (never comparison notes),
  // newest first, equal times by id.
  Result<std::vector<model::Annotation>> annotations_for_candidate(std::string_view decision,
                                                                   std::string_view candidate);

  // --- Judgement provenance and pending opens (store/judgement_provenance.cpp) --------
  // Records that the candidate's media file was handed to its application now ("open-"
  // id). Not checked against the decision; an unknown decision fails on its reference.
  Result<void> record_open(std::string_view decision, std::string_view candidate,
                           std::string_view media);
  // The pair's opens (either candidate, either order) at most five minutes old at
  // `answered_at`, oldest first (ties by id), each with duration_ms = answered_at -
  // opened_at, 0 for one stamped later. Every open of the two candidates in the decision
  // is deleted, the older ones unrecorded. Meant for the answer's transaction.
  Result<std::vector<model::OpenedInPlace>> take_pending_opens(std::string_view decision,
                                                               std::string_view a,
                                                               std::string_view b,
                                                               std::int64_t answered_at);
  // Deletes every open of the two candidates in the decision (a skipped pair).
  Result<void> clear_pending_opens(std::string_view decision, std::string_view a,
                                   std::string_view b);
  // Stores the event's provenance once (recorded_at now); a second record for the same
  // event is ignored and succeeds. An event with no row fails on its reference.
  Result<void> record_judgement_provenance(std::string_view event,
                                           const model::JudgementProvenance& provenance);
  // None when the event has no provenance; Corrupt for a payload that does not read.
  Result<std::optional<model::JudgementProvenance>> judgement_provenance(std::string_view event);

  // --- Summaries (store/summaries.cpp) ------------------------------------------------
  // Current cross-check answers against their expectations; Corrupt, nothing partial, for
  // the first outcome or expectation that does not read.
  Result<CrossCheckSummary> crosscheck_summary(std::string_view decision);
  // Never fails on content: unreadable provenance and outcomes are passed over.
  Result<Counterbalancing> counterbalancing_summary(std::string_view decision);

 private:
  explicit Store(sqlite::Connection conn) : conn_(std::move(conn)) {}
  sqlite::Connection conn_;
};

}  // namespace parimonde::store

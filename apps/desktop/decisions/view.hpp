// DecisionView: the one read model of a decision, and the answer of every command that
// changes one. It is built at every call from what the store answers (whose connection
// remembers the answers and candidates it read, exact under every write), never patched,
// and reads only: what it changes in the candidates (media facts, citations of overridden
// values) changes its own copies of them (decisions/shown.hpp). What it works out from the
// graph and goal alone (the ranking, standings, conflicts and next question) is kept with
// the graph the connection hands over, and taken again while it hands over the same one.
//
// It joins the decision's stored records (name, workspace, candidates with their tags,
// attributes, media and blocks, settings), the kernel's reading of its history (the
// current graph, its ranking for the goal, the standings and the next question) and two
// tallies over the recorded answers (cross-checks and counterbalancing).
//
// JSON, compact, keys in this order: "name", "workspace", "candidates" (ascending id,
// archived ones included), "ranking" (its rows naming members by their places in
// "candidates": decisions/ranking_json.hpp), "next_question" (or null), "has_conflicts",
// "crosschecks" {"asked", "matched", "reversed", "equal", "skipped", "disagreements":
// [{"left", "right", "reversed"}]}, "counterbalancing" {"counterbalanced", "decided",
// "position_a_wins"}, "pairing", "card_keys", "dimensions", "requirements", "criterion"
// (or null), "criterion_version". A candidate is {"id", "title", "subtitle", "notes",
// "content", "status", "archived", "eligibility", "variant_group" (left out
// when it has none), "tags", "attributes" (each value as stored less its null fields),
// "media", "blocks", "created_at", "updated_at", "standing"}, its standing
// {"direct_comparisons", "unresolved", "in_conflict"} (null for an archived candidate):
// the view is sent after every change, so no candidate's id is written twice for it.
//
// Answered to the page, which says which view it holds (`held`: the "revision" it was
// answered with its last view, 0 for none), the view ends with its own "revision". When
// the page holds one of the last few views answered so, nearly all of whose candidates are
// as they were, the answer is the change since that one: {"since": held, then the view's
// keys in their order but with "candidates" as pieces of the new list in order, each a run
// [place, count] of the held list's candidates as they were, {"at": place, "standing"} for
// a held candidate whose standing alone moved, or a candidate's whole object; then
// "revision"}. Putting the pieces together over the held list gives the whole view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/shown.hpp"
#include "kernel/elicit.hpp"
#include "kernel/ranking.hpp"
#include "kernel/relations.hpp"
#include "store/candidate.hpp"
#include "store/model/requirement.hpp"
#include "store/model/verdicts.hpp"
#include "store/summaries.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::decisions {

// A cross-check answer that did not agree with what the graph had inferred: reversed, or
// a tie where an order was inferred.
struct Disagreement {
  kernel::CandidateId left;
  kernel::CandidateId right;
  bool reversed = false;
  friend bool operator==(const Disagreement&, const Disagreement&) = default;
};

// How the live answers given on inferred pairs compared with the inference.
struct CrossChecks {
  std::uint64_t asked = 0;  // matched + reversed + equal + skipped
  std::uint64_t matched = 0;
  std::uint64_t reversed = 0;
  std::uint64_t equal = 0;
  std::uint64_t skipped = 0;
  std::vector<Disagreement> disagreements;  // in recording order
  friend bool operator==(const CrossChecks&, const CrossChecks&) = default;
};

// The ranking and standings are shared with every view of the same graph: nothing a view
// changes is in them.
struct DecisionView {
  std::string name;
  std::string workspace;  // its name, not its id
  ShownCandidates candidates;
  std::shared_ptr<const kernel::Ranking> ranking;
  // Each row's members by their index among the active candidates (`standing_ids`, always
  // set with it), when the ranking is the graph's, whose rows then hold no ids: the JSON
  // names them by place.
  std::shared_ptr<const kernel::RankedIndices> ranked;
  std::optional<kernel::Comparison> next_question;
  // One per active candidate, ascending id, and the ids they are of (the graph's own).
  std::shared_ptr<const std::vector<kernel::CandidateStanding>> standings;
  std::shared_ptr<const std::vector<kernel::CandidateId>> standing_ids;
  bool has_conflicts = false;
  CrossChecks crosschecks;
  store::Counterbalancing counterbalancing;
  store::model::PairingList pairing;
  std::vector<std::string> card_keys;  // empty: every key
  std::vector<std::string> dimensions;
  store::model::Requirements requirements;
  std::optional<std::string> criterion;
  std::uint32_t criterion_version = 1;
};

void write(support::json::Writer& w, const DecisionView& view);
std::string json_text(const DecisionView& view);
// The answer to a page holding the view `held`.
std::string json_text(const DecisionView& view, std::uint64_t held);

// Takes the store's lock (a poisoned lock is refused) to read what the view is made of and
// releases it before the long part (asking after the media files, the ranking, the next
// question); the caller must not hold it. The previews folder is this process's.
Result<DecisionView> decision_view(GuardedStore& store, std::string_view decision);

// The view over a store the caller holds locked, with the previews folder given. The
// first step that fails decides the error, and nothing of the view is answered: an
// unknown decision is NotFound "decision {id}".
Result<DecisionView> read_decision_view(store::Store& store, std::string_view decision,
                                        const std::optional<std::filesystem::path>& previews);

}  // namespace parimonde::desktop::decisions

// Preference events and their retirements: writing them, reading them back in recording
// order, and building the decision's current graph.
#include "store/history.hpp"

#include <string_view>
#include <unordered_set>

#include "store/candidates.hpp"
#include "store/event_rows.hpp"
#include "store/query.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

// COUNT gives one row even when nothing matches, so an unknown id reads as false, not as a
// failure.
Result<bool> History::event_recorded(std::string_view event) {
  return TRY(conn_.query_int64("SELECT COUNT(*) FROM preference_events WHERE id = ?1", event)) >= 1;
}

// None when no event has this id.
Result<std::optional<std::string>> History::event_decision(std::string_view event) {
  auto stmt =
      TRY(query::bound(conn_, "SELECT decision_id FROM preference_events WHERE id = ?1", event));
  return TRY(query::first(stmt, [](sqlite::Statement& s) { return s.text(0); }));
}

// A plain INSERT: an event that breaks a uniqueness rule of the table fails and leaves the
// recorded one as it was. The expectation is stored beside the event, but the event readers here
// do not select it.
Result<void> History::record_preference(std::string_view decision,
                                        const kernel::PreferenceEvent& event,
                                        const std::optional<kernel::Outcome>& expectation) {
  std::optional<std::string> expected;
  if (expectation) expected = expectation->to_json();
  std::optional<std::string> judged_by;
  if (event.attribution) judged_by = event.attribution->to_json();
  // Only a view of the event's own text, which stays alive through the statement below.
  std::optional<std::string_view> context;
  if (event.context) context = event.context->view();
  TRY(conn_.execute(
      "INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
      "outcome_json, source, context_snapshot_id, blind, created_at, inferred_expectation, "
      "judged_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      event.id.view(), decision, event.left.view(), event.right.view(), event.outcome.to_json(),
      kernel::token(event.source), context, event.blind, now_millis(), expected, judged_by));
  return {};
}

// The reason is converted to its token before anything is written, so a failed conversion leaves
// the table unchanged. A conflicting earlier retirement is replaced, taking the new reason and
// time.
Result<void> History::retire_event(std::string_view event, std::string_view decision,
                                   RetirementReason reason) {
  const std::string token = TRY(as_token(reason));
  TRY(conn_.execute(
      "INSERT OR REPLACE INTO retired_events (event_id, decision_id, reason, retired_at) "
      "VALUES (?1, ?2, ?3, ?4)",
      event, decision, token, now_millis()));
  return {};
}

// Succeeds also when the event was not retired, since deleting no row is not an error.
Result<void> History::reinstate_event(std::string_view event) {
  TRY(conn_.execute("DELETE FROM retired_events WHERE event_id = ?1", event));
  return {};
}

// None means the event is not retired. A stored reason that does not read is a failure here,
// unlike in retired_events, which tolerates it.
Result<std::optional<RetirementReason>> History::retirement_reason(std::string_view event) {
  auto stmt =
      TRY(query::bound(conn_, "SELECT reason FROM retired_events WHERE event_id = ?1", event));
  const auto text = TRY(query::first(stmt, [](sqlite::Statement& s) { return s.text(0); }));
  if (!text) return std::optional<RetirementReason>();
  return std::optional<RetirementReason>(TRY(from_token<RetirementReason>(*text)));
}

namespace {

// The columns stand in the order event_rows reads them by index, so they cannot be rearranged here
// alone. Ordering by seq gives recording order, which both readers below rely on.
constexpr std::string_view kEventRows =
    "SELECT e.id, e.left_candidate_id, e.right_candidate_id, e.outcome_json, e.source, "
    "e.context_snapshot_id, e.blind, e.judged_by FROM preference_events e WHERE e.decision_id = "
    "?1 ORDER BY e.seq";

}  // namespace

// Every row is stepped even after one fails to decode, so a later database error takes precedence.
// Otherwise finish reports the first unreadable event, and a partial list is never returned. A
// decision without events gives an empty list.
Result<std::vector<kernel::PreferenceEvent>> History::load_events(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_, kEventRows, decision));
  std::vector<kernel::PreferenceEvent> events;
  event_rows::EventRows rows(stmt);
  while (TRY(rows.next()))
    if (auto event = rows.event()) events.push_back(std::move(*event));
  TRY(rows.finish());
  return events;
}

// Only copies columns, so the costlier decoding can happen later; an event that does not read
// therefore surfaces from StoredRows::events, not from this call.
Result<event_rows::StoredRows> History::stored_events(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_, kEventRows, decision));
  event_rows::StoredRows rows;
  while (TRY(stmt.step())) TRY(rows.add(stmt));
  return rows;
}

// Every row's event lands in `retired`, and those whose reason is Undone also in `undone`, making
// `undone` a subset of `retired`.
Result<kernel::Retired> History::retired_events(std::string_view decision) {
  auto stmt = TRY(query::bound(
      conn_, "SELECT event_id, reason FROM retired_events WHERE decision_id = ?1", decision));
  kernel::Retired out;
  while (TRY(stmt.step())) {
    kernel::EventId event(TRY(stmt.text(0)));
    // A reason that does not read still withdraws the event; it only cannot be undone.
    const auto read = model::from_token<RetirementReason>(TRY(stmt.text(1)));
    // An unreadable reason compares unequal and takes the erase branch. Should an event appear
    // twice, the row read last decides whether it counts as undone.
    if (read == RetirementReason::Undone)
      out.undone.insert(event);
    else
      out.undone.erase(event);
    // The id is moved only now, after the branches above have used it.
    out.retired.insert(std::move(event));
  }
  return out;
}

// Builds the graph from active candidates and the events between them. With A and B active and C
// archived, an A–B event is kept and an A–C event is dropped.
Result<kernel::PreferenceGraph> History::current_graph(std::string_view decision) {
  const auto candidates = TRY(Candidates(conn_).active_candidate_ids(decision));
  auto events = TRY(load_events(decision));
  // Events naming an archived or removed candidate are left out silently.
  std::unordered_set<std::string_view> active;
  active.reserve(candidates.size());
  // The set holds views into `candidates`, which must stay unchanged while the set is in use.
  for (const auto& c : candidates) active.insert(c.view());
  std::vector<kernel::PreferenceEvent> kept;
  kept.reserve(events.size());
  for (auto& event : events)
    if (active.contains(event.left.view()) && active.contains(event.right.view()))
      kept.push_back(std::move(event));
  // Retired events are not filtered out of `kept`; the kernel receives them together with the
  // retirement sets and applies those itself.
  const kernel::Retired retired = TRY(retired_events(decision));
  return TRY(kernel::PreferenceGraph::build_inner(candidates, kept, retired));
}

}  // namespace parimonde::store

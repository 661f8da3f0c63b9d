// Preference events and their retirements: writing them, reading them back in recording
// order, and building the decision's current graph.
#include <set>

#include "store/query.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

// One preference_events row as stored, before any of its texts is read.
struct RawEvent {
  std::string id;
  std::string left;
  std::string right;
  std::string outcome;
  std::string source;
  std::optional<std::string> context;
  std::int64_t blind = 0;
  std::optional<std::string> judged_by;
};

sqlite::Result<RawEvent> read_raw(sqlite::Statement& s) {
  RawEvent raw;
  auto id = s.text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto left = s.text(1);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = s.text(2);
  if (!right) return std::unexpected(std::move(right.error()));
  auto outcome = s.text(3);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  auto source = s.text(4);
  if (!source) return std::unexpected(std::move(source.error()));
  auto context = s.optional_text(5);
  if (!context) return std::unexpected(std::move(context.error()));
  auto blind = s.int64(6);
  if (!blind) return std::unexpected(std::move(blind.error()));
  auto judged_by = s.optional_text(7);
  if (!judged_by) return std::unexpected(std::move(judged_by.error()));
  return RawEvent{std::move(*id),
                  std::move(*left),
                  std::move(*right),
                  std::move(*outcome),
                  std::move(*source),
                  std::move(*context),
                  *blind,
                  std::move(*judged_by)};
}

Result<kernel::PreferenceEvent> convert(RawEvent raw) {
  auto outcome = kernel::Outcome::parse(raw.outcome);
  if (!outcome) return std::unexpected(StoreError(outcome.error()));
  auto source = kernel::parse_source(raw.source);
  if (!source) return std::unexpected(StoreError(source.error()));
  std::optional<kernel::Attribution> attribution;
  // The writer stores SQL NULL for the owner, so the text "null" is not an absence: the
  // reader refuses it as it refuses any value that is not an attribution object.
  if (raw.judged_by) {
    auto read = kernel::Attribution::parse(*raw.judged_by);
    if (!read) return std::unexpected(StoreError(read.error()));
    attribution = std::move(*read);
  }
  kernel::PreferenceEvent event;
  event.id = kernel::EventId(std::move(raw.id));
  event.left = kernel::CandidateId(std::move(raw.left));
  event.right = kernel::CandidateId(std::move(raw.right));
  event.outcome = std::move(*outcome);
  event.source = *source;
  if (raw.context) event.context = kernel::ContextId(std::move(*raw.context));
  event.blind = raw.blind != 0;
  event.attribution = std::move(attribution);
  return event;
}

}  // namespace

Result<bool> Store::event_recorded(std::string_view event) {
  auto count = conn_.query_int64("SELECT COUNT(*) FROM preference_events WHERE id = ?1", event);
  if (!count) return std::unexpected(std::move(count.error()));
  return *count >= 1;
}

Result<void> Store::record_preference(std::string_view decision,
                                      const kernel::PreferenceEvent& event,
                                      const std::optional<kernel::Outcome>& expectation) {
  const std::string outcome = event.outcome.to_json();
  std::optional<std::string> expected;
  if (expectation) expected = expectation->to_json();
  std::optional<std::string> judged_by;
  if (event.attribution) judged_by = event.attribution->to_json();
  std::optional<std::string_view> context;
  if (event.context) context = event.context->view();
  auto done = conn_.execute(
      "INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
      "outcome_json, source, context_snapshot_id, blind, created_at, inferred_expectation, "
      "judged_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      event.id.view(), decision, event.left.view(), event.right.view(), outcome,
      kernel::token(event.source), context, event.blind, now_millis(), expected, judged_by);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<void> Store::retire_event(std::string_view event, std::string_view decision,
                                 RetirementReason reason) {
  auto token = as_token(reason);
  if (!token) return std::unexpected(std::move(token.error()));
  auto done = conn_.execute(
      "INSERT OR REPLACE INTO retired_events (event_id, decision_id, reason, retired_at) "
      "VALUES (?1, ?2, ?3, ?4)",
      event, decision, *token, now_millis());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<void> Store::reinstate_event(std::string_view event) {
  auto done = conn_.execute("DELETE FROM retired_events WHERE event_id = ?1", event);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::optional<RetirementReason>> Store::retirement_reason(std::string_view event) {
  auto stmt = query::bound(conn_, "SELECT reason FROM retired_events WHERE event_id = ?1", event);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto text = query::first(*stmt, [](sqlite::Statement& s) { return s.text(0); });
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<RetirementReason>();
  auto reason = from_token<RetirementReason>(**text);
  if (!reason) return std::unexpected(std::move(reason.error()));
  return std::optional<RetirementReason>(*reason);
}

Result<std::vector<kernel::PreferenceEvent>> Store::load_events(std::string_view decision) {
  auto stmt = query::bound(conn_,
                           "SELECT id, left_candidate_id, right_candidate_id, outcome_json, "
                           "source, context_snapshot_id, blind, judged_by FROM preference_events "
                           "WHERE decision_id = ?1 ORDER BY seq",
                           decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto raws = query::rows(*stmt, read_raw);
  if (!raws) return std::unexpected(std::move(raws.error()));
  std::vector<kernel::PreferenceEvent> events;
  events.reserve(raws->size());
  for (auto& raw : *raws) {
    auto event = convert(std::move(raw));
    if (!event) return std::unexpected(std::move(event.error()));
    events.push_back(std::move(*event));
  }
  return events;
}

Result<kernel::Retired> Store::retired_events(std::string_view decision) {
  auto stmt = query::bound(
      conn_, "SELECT event_id, reason FROM retired_events WHERE decision_id = ?1", decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  kernel::Retired out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return out;
    auto id = stmt->text(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto reason = stmt->text(1);
    if (!reason) return std::unexpected(std::move(reason.error()));
    kernel::EventId event(std::move(*id));
    // A reason that does not read still withdraws the event; it only cannot be undone.
    const auto read = model::from_token<RetirementReason>(*reason);
    if (read == RetirementReason::Undone)
      out.undone.insert(event);
    else
      out.undone.erase(event);
    out.retired.insert(std::move(event));
  }
}

Result<kernel::PreferenceGraph> Store::current_graph(std::string_view decision) {
  auto candidates = active_candidate_ids(decision);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  auto events = load_events(decision);
  if (!events) return std::unexpected(std::move(events.error()));
  // Events naming an archived or removed candidate are left out silently.
  const std::set<kernel::CandidateId> active(candidates->begin(), candidates->end());
  std::vector<kernel::PreferenceEvent> kept;
  kept.reserve(events->size());
  for (auto& event : *events)
    if (active.contains(event.left) && active.contains(event.right))
      kept.push_back(std::move(event));
  auto retired = retired_events(decision);
  if (!retired) return std::unexpected(std::move(retired.error()));
  auto graph = kernel::PreferenceGraph::build_inner(*candidates, kept, *retired);
  if (!graph) return std::unexpected(StoreError(graph.error()));
  return std::move(*graph);
}

}  // namespace parimonde::store

// Judgement provenance, written once beside its event, and the pending opens: files handed
// to their own applications, held until the next answer or skip about their candidate.
#include "store/provenance.hpp"

#include <limits>

#include <fmt/format.h>

#include "store/query.hpp"
#include "store/tokens.hpp"
#include "support/random.hpp"

namespace parimonde::store {

namespace {

// An open counts towards an answer when it is at most this old at the answer's time.
constexpr std::int64_t kOpenWindowMs = 300000;

std::int64_t window_start(std::int64_t answered_at) {
  constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();
  return answered_at < kLowest + kOpenWindowMs ? kLowest : answered_at - kOpenWindowMs;
}

}  // namespace

Result<void> Provenance::record_open(std::string_view decision, std::string_view candidate,
                                     std::string_view media) {
  auto id = support::new_id(support::kOpenPrefix);
  if (!id)
    return std::unexpected(StoreError::refused(fmt::format(
        "the open could not be recorded: no random identifier ({})", id.error().message)));
  TRY(conn_.execute(
      "INSERT INTO pending_opens (id, decision_id, candidate_id, media_id, opened_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      *id, decision, candidate, media, now_millis()));
  return {};
}

Result<std::vector<model::OpenedInPlace>> Provenance::take_pending_opens(std::string_view decision,
                                                                         std::string_view a,
                                                                         std::string_view b,
                                                                         std::int64_t answered_at) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT candidate_id, media_id, opened_at FROM pending_opens "
                               "WHERE decision_id = ?1 AND (candidate_id = ?2 OR candidate_id = "
                               "?3) AND opened_at >= ?4 ORDER BY opened_at, id",
                               decision, a, b, window_start(answered_at)));
  auto opens = TRY(query::rows(
      stmt, [answered_at](sqlite::Statement& s) -> sqlite::Result<model::OpenedInPlace> {
        kernel::CandidateId candidate(TRY(s.text(0)));
        model::MediaId media(TRY(s.text(1)));
        const std::int64_t opened_at = TRY(s.int64(2));
        // Within the window the difference is at most the window; an open stamped after
        // the answer (a clock set back) counts as no time at all.
        const std::int64_t duration = opened_at < answered_at ? answered_at - opened_at : 0;
        return model::OpenedInPlace{std::move(candidate), std::move(media), opened_at, duration};
      }));
  // Opens older than the window go too, unrecorded.
  TRY(clear_pending_opens(decision, a, b));
  return opens;
}

Result<void> Provenance::clear_pending_opens(std::string_view decision, std::string_view a,
                                             std::string_view b) {
  TRY(conn_.execute(
      "DELETE FROM pending_opens WHERE decision_id = ?1 AND (candidate_id = ?2 OR candidate_id = "
      "?3)",
      decision, a, b));
  return {};
}

Result<void> Provenance::record_judgement_provenance(std::string_view event,
                                                     const model::JudgementProvenance& provenance) {
  // A second record for the same event is ignored: the first one stands.
  TRY(
      conn_.execute("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
                    "VALUES (?1, ?2, ?3) ON CONFLICT(event_id) DO NOTHING",
                    event, model::json_text(provenance), now_millis()));
  return {};
}

Result<std::optional<model::JudgementProvenance>> provenance_of(
    std::optional<std::string_view> payload) {
  if (!payload) return std::optional<model::JudgementProvenance>();
  return std::optional<model::JudgementProvenance>(
      TRY(model::parse_judgement_provenance(*payload)));
}

Result<std::optional<model::JudgementProvenance>> provenance_of(const ProvenancePayloads& payloads,
                                                                std::string_view event) {
  const auto found = payloads.find(event);
  return provenance_of(found == payloads.end() ? std::nullopt
                                               : std::optional<std::string_view>(found->second));
}

Result<std::optional<model::JudgementProvenance>> Provenance::judgement_provenance(
    std::string_view event) {
  auto stmt = TRY(query::bound(
      conn_, "SELECT payload_json FROM judgement_provenance WHERE event_id = ?1", event));
  const auto payload = TRY(query::first(stmt, [](sqlite::Statement& s) { return s.text(0); }));
  return provenance_of(payload);
}

Result<ProvenancePayloads> Provenance::decision_payloads(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT p.event_id, p.payload_json FROM preference_events e "
                               "JOIN judgement_provenance p ON p.event_id = e.id "
                               "WHERE e.decision_id = ?1",
                               decision));
  ProvenancePayloads out;
  while (TRY(stmt.step())) out.emplace(TRY(stmt.text(0)), TRY(stmt.text(1)));
  return out;
}

}  // namespace parimonde::store

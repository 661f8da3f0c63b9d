// Judgement provenance, written once beside its event, and the pending opens: files handed
// to their own applications, held until the next answer or skip about their candidate.
#include <limits>

#include <fmt/format.h>

#include "store/query.hpp"
#include "store/store.hpp"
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

Result<void> Store::record_open(std::string_view decision, std::string_view candidate,
                                std::string_view media) {
  auto id = support::new_id(support::kOpenPrefix);
  if (!id)
    return std::unexpected(StoreError::refused(fmt::format(
        "the open could not be recorded: no random identifier ({})", id.error().message)));
  auto done = conn_.execute(
      "INSERT INTO pending_opens (id, decision_id, candidate_id, media_id, opened_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      *id, decision, candidate, media, now_millis());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::vector<model::OpenedInPlace>> Store::take_pending_opens(std::string_view decision,
                                                                    std::string_view a,
                                                                    std::string_view b,
                                                                    std::int64_t answered_at) {
  auto stmt = query::bound(conn_,
                           "SELECT candidate_id, media_id, opened_at FROM pending_opens "
                           "WHERE decision_id = ?1 AND (candidate_id = ?2 OR candidate_id = ?3) "
                           "AND opened_at >= ?4 ORDER BY opened_at, id",
                           decision, a, b, window_start(answered_at));
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto opens = query::rows(
      *stmt, [answered_at](sqlite::Statement& s) -> sqlite::Result<model::OpenedInPlace> {
        auto candidate = s.text(0);
        if (!candidate) return std::unexpected(std::move(candidate.error()));
        auto media = s.text(1);
        if (!media) return std::unexpected(std::move(media.error()));
        auto opened_at = s.int64(2);
        if (!opened_at) return std::unexpected(std::move(opened_at.error()));
        // Within the window the difference is at most the window; an open stamped after
        // the answer (a clock set back) counts as no time at all.
        const std::int64_t duration = *opened_at < answered_at ? answered_at - *opened_at : 0;
        return model::OpenedInPlace{kernel::CandidateId(std::move(*candidate)),
                                    model::MediaId(std::move(*media)), *opened_at, duration};
      });
  if (!opens) return std::unexpected(std::move(opens.error()));
  // Opens older than the window go too, unrecorded.
  if (auto cleared = clear_pending_opens(decision, a, b); !cleared)
    return std::unexpected(std::move(cleared.error()));
  return std::move(*opens);
}

Result<void> Store::clear_pending_opens(std::string_view decision, std::string_view a,
                                        std::string_view b) {
  auto done = conn_.execute(
      "DELETE FROM pending_opens WHERE decision_id = ?1 AND (candidate_id = ?2 OR candidate_id = "
      "?3)",
      decision, a, b);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<void> Store::record_judgement_provenance(std::string_view event,
                                                const model::JudgementProvenance& provenance) {
  // A second record for the same event is ignored: the first one stands.
  auto done = conn_.execute(
      "INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
      "VALUES (?1, ?2, ?3) ON CONFLICT(event_id) DO NOTHING",
      event, model::json_text(provenance), now_millis());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::optional<model::JudgementProvenance>> Store::judgement_provenance(
    std::string_view event) {
  auto stmt = query::bound(
      conn_, "SELECT payload_json FROM judgement_provenance WHERE event_id = ?1", event);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto payload = query::first(*stmt, [](sqlite::Statement& s) { return s.text(0); });
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (!*payload) return std::optional<model::JudgementProvenance>();
  auto read = model::parse_judgement_provenance(**payload);
  if (!read) return std::unexpected(StoreError(read.error()));
  return std::optional<model::JudgementProvenance>(std::move(*read));
}

}  // namespace parimonde::store

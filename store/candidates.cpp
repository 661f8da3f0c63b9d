// Candidates, their tags and their status record: adding, listing ids, editing, archiving
// and removing a candidate that no judgement names.
#include <fmt/format.h>

#include "store/query.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

Result<std::vector<kernel::CandidateId>> ids(sqlite::Connection& conn, std::string_view sql,
                                             std::string_view decision) {
  auto stmt = query::bound(conn, sql, decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto rows = query::rows(*stmt, [](sqlite::Statement& s) -> sqlite::Result<kernel::CandidateId> {
    auto id = s.text(0);
    if (!id) return std::unexpected(std::move(id.error()));
    return kernel::CandidateId(std::move(*id));
  });
  if (!rows) return std::unexpected(std::move(rows.error()));
  return std::move(*rows);
}

Result<void> done(sqlite::Result<std::int64_t> changed) {
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

}  // namespace

std::string_view display_name(Status status) {
  return status == Status::Inbox ? "Inbox" : "Considering";
}

Result<kernel::CandidateId> Store::add_candidate(std::string_view decision, std::string_view id,
                                                 const NewCandidate& candidate) {
  const std::int64_t now = now_millis();
  auto status = as_token(Status::Inbox);
  if (!status) return std::unexpected(std::move(status.error()));
  auto eligibility = as_token(Eligibility::Unknown);
  if (!eligibility) return std::unexpected(std::move(eligibility.error()));
  auto inserted = conn_.execute(
      "INSERT INTO candidates (id, decision_id, title, subtitle, notes, status, eligibility, "
      "variant_group, created_at, updated_at, content) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      id, decision, candidate.title, candidate.subtitle, candidate.notes, *status, *eligibility,
      candidate.variant_group, now, now, candidate.content);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  for (const auto& tag : candidate.tags) {
    auto ok = conn_.execute(
        "INSERT OR IGNORE INTO candidate_tags (candidate_id, tag) VALUES (?1, ?2)", id, tag);
    if (!ok) return std::unexpected(std::move(ok.error()));
  }
  auto history = conn_.execute(
      "INSERT INTO status_history (candidate_id, status, changed_at) VALUES (?1, ?2, ?3)", id,
      *status, now);
  if (!history) return std::unexpected(std::move(history.error()));
  return kernel::CandidateId(id);
}

Result<std::vector<kernel::CandidateId>> Store::candidate_ids(std::string_view decision) {
  return ids(conn_, "SELECT id FROM candidates WHERE decision_id = ?1 ORDER BY id", decision);
}

Result<std::vector<kernel::CandidateId>> Store::active_candidate_ids(std::string_view decision) {
  return ids(conn_, "SELECT id FROM candidates WHERE decision_id = ?1 AND archived = 0 ORDER BY id",
             decision);
}

Result<void> Store::set_archived(std::string_view candidate, bool archived) {
  return done(conn_.execute("UPDATE candidates SET archived = ?2, updated_at = ?3 WHERE id = ?1",
                            candidate, archived, now_millis()));
}

Result<void> Store::update_candidate(std::string_view candidate, std::string_view title,
                                     std::optional<std::string_view> subtitle,
                                     std::string_view notes,
                                     std::optional<std::string_view> content) {
  auto changed = conn_.execute(
      "UPDATE candidates SET title = ?2, subtitle = ?3, notes = ?4, content = ?5, "
      "updated_at = ?6 WHERE id = ?1",
      candidate, title, subtitle, notes, content, now_millis());
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed == 0)
    return std::unexpected(StoreError::not_found(fmt::format("candidate {}", candidate)));
  return {};
}

Result<std::int64_t> Store::comparisons_naming(std::string_view candidate) {
  auto count = conn_.query_int64(
      "SELECT COUNT(*) FROM preference_events WHERE left_candidate_id = ?1 OR "
      "right_candidate_id = ?1",
      candidate);
  if (!count) return std::unexpected(std::move(count.error()));
  return *count;
}

Result<void> Store::remove_candidate(std::string_view candidate) {
  auto compared = comparisons_naming(candidate);
  if (!compared) return std::unexpected(std::move(compared.error()));
  // History names candidates by id and is never rewritten, so a compared candidate stays.
  if (*compared != 0)
    return std::unexpected(StoreError::refused(fmt::format(
        "{} appears in {} recorded comparison(s); archive it instead", candidate, *compared)));
  // Notes and pending opens name the candidate without a foreign key.
  for (std::string_view sql : {
           "DELETE FROM annotations WHERE candidate_id = ?1 OR pair_left = ?1 OR pair_right = ?1",
           "DELETE FROM pending_opens WHERE candidate_id = ?1",
           "DELETE FROM candidates WHERE id = ?1",
       }) {
    if (auto ok = conn_.execute(sql, candidate); !ok) return std::unexpected(std::move(ok.error()));
  }
  return {};
}

}  // namespace parimonde::store

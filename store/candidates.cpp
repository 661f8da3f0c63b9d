// Candidates, their tags and their status record: adding, listing ids, editing, re-statusing,
// archiving and removing a candidate that no judgement names.
#include "store/candidates.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "store/id_order.hpp"
#include "store/query.hpp"
#include "store/row_watch.hpp"
#include "store/tokens.hpp"
#include "support/side_by_side.hpp"
#include "support/text_hash.hpp"
#include "support/utf8.hpp"

namespace parimonde::store {

namespace {

using Ids = std::vector<kernel::CandidateId>;

// A decision's candidate ids, all and those not archived, in id order. Sorted here, not by
// SQL: candidates_by_decision does not hold the id, so an ORDER BY id would pass every row
// through a temporary b-tree; ids compare as unsigned bytes, which is SQLite's BINARY order.
// Shared rather than copied: a judgement asks for them three times.
struct Listed {
  Candidates::SharedIds all;
  Candidates::SharedIds active;
};

// Ids copied a share at a time, shared out among threads past thousands.
constexpr std::size_t kIdShare = 256;

Result<Listed> read_ids(sqlite::Connection& conn, std::string_view decision) {
  // The whole candidates listed for a view hold these ids in this order already.
  if (const Candidates::SharedListing listing = TRY(Candidates(conn).kept_candidates(decision))) {
    Ids all(listing->size());
    support::in_shares(listing->size(), kIdShare, 4, [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) all[k] = (*listing)[k].id;
    });
    auto shared_all = std::make_shared<const Ids>(std::move(all));
    // With none archived both lists are one.
    if (std::none_of(listing->begin(), listing->end(),
                     [](const Candidate& c) { return c.archived; }))
      return Listed{shared_all, shared_all};
    Ids active;
    active.reserve(listing->size());
    for (const Candidate& c : *listing)
      if (!c.archived) active.push_back(c.id);
    return Listed{std::move(shared_all), std::make_shared<const Ids>(std::move(active))};
  }
  auto stmt = TRY(
      query::bound(conn, "SELECT id, archived FROM candidates WHERE decision_id = ?1", decision));
  Ids read;
  std::vector<char> archived;
  while (TRY(stmt.step())) {
    read.emplace_back(TRY(stmt.text(0)));
    archived.push_back(TRY(stmt.int64(1)) != 0);
  }
  std::vector<std::string_view> texts;
  texts.reserve(read.size());
  for (const kernel::CandidateId& id : read) texts.push_back(id.view());
  Ids all;
  Ids active;
  all.reserve(read.size());
  active.reserve(read.size());
  for (const std::size_t k : id_order(texts)) {
    if (!archived[k]) active.push_back(read[k]);
    all.push_back(std::move(read[k]));
  }
  return Listed{std::make_shared<const Ids>(std::move(all)),
                std::make_shared<const Ids>(std::move(active))};
}

// The ids the connection has listed, by decision, so that every answer recorded does not
// list them again to check its pair and to build its graph. Any row written to the
// candidates, a deleted decision, a rollback or another connection's commit forgets them
// all: those are rare beside the answers.
class ListedIds : public ConnectionMemory {
 public:
  Result<const Listed*> current(sqlite::Connection& conn, std::string_view decision) {
    if (TRY(must_forget(conn))) listed_.clear();
    auto it = listed_.find(decision);
    if (it == listed_.end())
      it = listed_.emplace(std::string(decision), TRY(read_ids(conn, decision))).first;
    return &it->second;
  }

 private:
  void before_row(std::string_view table, const Change& change) override {
    if (table == "candidates" || (table == "decisions" && change.op() == Op::Delete))
      listed_.clear();
  }

  std::unordered_map<std::string, Listed, support::TextHash, std::equal_to<>> listed_;
};

}  // namespace

std::string_view display_name(Status status) {
  return status == Status::Inbox ? "Inbox" : "Considering";
}

Result<kernel::CandidateId> Candidates::add_candidate(std::string_view decision,
                                                      std::string_view id,
                                                      const NewCandidate& candidate) {
  const std::int64_t now = now_millis();
  const std::string status = TRY(as_token(Status::Inbox));
  const std::string eligibility = TRY(as_token(Eligibility::Unknown));
  TRY(conn_.execute(
      "INSERT INTO candidates (id, decision_id, title, subtitle, notes, status, eligibility, "
      "variant_group, created_at, updated_at, content) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      id, decision, candidate.title, candidate.subtitle, candidate.notes, status, eligibility,
      candidate.variant_group, now, now, candidate.content));
  for (const auto& tag : candidate.tags)
    TRY(conn_.execute("INSERT OR IGNORE INTO candidate_tags (candidate_id, tag) VALUES (?1, ?2)",
                      id, tag));
  TRY(conn_.execute(
      "INSERT INTO status_history (candidate_id, status, changed_at) VALUES (?1, ?2, ?3)", id,
      status, now));
  return kernel::CandidateId(id);
}

Result<std::vector<kernel::CandidateId>> Candidates::candidate_ids(std::string_view decision) {
  return *TRY(shared_candidate_ids(decision));
}

Result<std::vector<kernel::CandidateId>> Candidates::active_candidate_ids(
    std::string_view decision) {
  return *TRY(shared_active_candidate_ids(decision));
}

Result<Candidates::SharedIds> Candidates::shared_candidate_ids(std::string_view decision) {
  return TRY(conn_.kept<ListedIds>().current(conn_, decision))->all;
}

Result<Candidates::SharedIds> Candidates::shared_active_candidate_ids(std::string_view decision) {
  return TRY(conn_.kept<ListedIds>().current(conn_, decision))->active;
}

Result<void> Candidates::set_archived(std::string_view candidate, bool archived) {
  TRY(conn_.execute("UPDATE candidates SET archived = ?2, updated_at = ?3 WHERE id = ?1", candidate,
                    archived, now_millis()));
  return {};
}

Result<std::optional<std::string>> Candidates::content_of(std::string_view candidate) {
  auto stmt = TRY(query::bound(conn_, "SELECT content FROM candidates WHERE id = ?1", candidate));
  auto row = TRY(query::first(stmt, [](sqlite::Statement& s) { return s.optional_text(0); }));
  if (!row)
    return std::unexpected(
        StoreError::not_found(fmt::format("candidate {}", support::shortened(candidate))));
  return std::move(*row);
}

Result<void> Candidates::set_content(std::string_view candidate, std::string_view content) {
  TRY(conn_.execute("UPDATE candidates SET content = ?2, updated_at = ?3 WHERE id = ?1", candidate,
                    content, now_millis()));
  return {};
}

Result<void> Candidates::set_status(std::string_view candidate, Status status) {
  const std::string token = TRY(as_token(status));
  const std::int64_t now = now_millis();
  if (TRY(conn_.execute("UPDATE candidates SET status = ?2, updated_at = ?3 WHERE id = ?1",
                        candidate, token, now)) == 0)
    return std::unexpected(
        StoreError::not_found(fmt::format("candidate {}", support::shortened(candidate))));
  TRY(
      conn_.execute("INSERT OR REPLACE INTO status_history (candidate_id, status, changed_at) "
                    "VALUES (?1, ?2, ?3)",
                    candidate, token, now));
  return {};
}

Result<void> Candidates::update_candidate(std::string_view candidate, std::string_view title,
                                          std::optional<std::string_view> subtitle,
                                          std::string_view notes,
                                          std::optional<std::string_view> content) {
  const std::int64_t changed = TRY(
      conn_.execute("UPDATE candidates SET title = ?2, subtitle = ?3, notes = ?4, content = ?5, "
                    "updated_at = ?6 WHERE id = ?1",
                    candidate, title, subtitle, notes, content, now_millis()));
  if (changed == 0)
    return std::unexpected(
        StoreError::not_found(fmt::format("candidate {}", support::shortened(candidate))));
  return {};
}

Result<std::int64_t> Candidates::comparisons_naming(std::string_view candidate) {
  return conn_.query_int64(
      "SELECT COUNT(*) FROM preference_events WHERE left_candidate_id = ?1 OR "
      "right_candidate_id = ?1",
      candidate);
}

Result<void> Candidates::removable(std::string_view candidate) {
  const std::int64_t compared = TRY(comparisons_naming(candidate));
  // History names candidates by id and is never rewritten, so a compared candidate stays.
  if (compared != 0)
    return std::unexpected(StoreError::refused(fmt::format(
        "{} appears in {} recorded comparison(s); archive it instead", candidate, compared)));
  return {};
}

Result<void> Candidates::remove_candidate(std::string_view candidate) {
  TRY(removable(candidate));
  // Notes and pending opens name the candidate without a foreign key.
  for (std::string_view sql : {
           "DELETE FROM annotations WHERE candidate_id = ?1 OR pair_left = ?1 OR pair_right = ?1",
           "DELETE FROM pending_opens WHERE candidate_id = ?1",
           "DELETE FROM candidates WHERE id = ?1",
       })
    TRY(conn_.execute(sql, candidate));
  return {};
}

}  // namespace parimonde::store

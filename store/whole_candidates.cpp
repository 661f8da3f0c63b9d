// Reading a candidate whole: its row, tags, attribute values, media items and held blocks.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/attributes.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/query.hpp"
#include "store/tokens.hpp"
#include "support/utf8.hpp"

namespace parimonde::store {

namespace {

// The candidates row's own columns; tokens stay text until the row has been read.
struct RawCandidate {
  Candidate candidate;
  std::string status;
  std::string eligibility;
};

sqlite::Result<RawCandidate> read_row(sqlite::Statement& s) {
  RawCandidate raw;
  Candidate& c = raw.candidate;
  c.id = kernel::CandidateId(TRY(s.text(0)));
  c.title = TRY(s.text(1));
  c.subtitle = TRY(s.optional_text(2));
  c.notes = TRY(s.text(3));
  raw.status = TRY(s.text(4));
  raw.eligibility = TRY(s.text(5));
  c.variant_group = TRY(s.optional_text(6));
  c.created_at = TRY(s.int64(7));
  c.updated_at = TRY(s.int64(8));
  c.content = TRY(s.optional_text(9));
  c.archived = TRY(s.int64(10)) != 0;
  return raw;
}

constexpr std::string_view kColumns =
    "SELECT id, title, subtitle, notes, status, eligibility, variant_group, created_at, "
    "updated_at, content, archived FROM candidates ";

Result<Candidate> with_tokens(RawCandidate row) {
  Candidate c = std::move(row.candidate);
  c.status = TRY(from_token<Status>(row.status));
  c.eligibility = TRY(from_token<Eligibility>(row.eligibility));
  return c;
}

// The part of `by_candidate` under `id`, moved out; empty when there is none.
template <class Map>
typename Map::mapped_type take(Map& by_candidate, std::string_view id) {
  const auto found = by_candidate.find(id);
  if (found == by_candidate.end()) return {};
  return std::move(found->second);
}

}  // namespace

Result<Candidate> Candidates::get_candidate(std::string_view candidate) {
  auto stmt = TRY(query::bound(conn_, std::string(kColumns) + "WHERE id = ?1", candidate));
  auto row = TRY(query::first(stmt, read_row));
  if (!row)
    return std::unexpected(
        StoreError::not_found(fmt::format("candidate {}", support::shortened(candidate))));
  Candidate c = TRY(with_tokens(std::move(*row)));

  auto tags = TRY(query::bound(
      conn_, "SELECT tag FROM candidate_tags WHERE candidate_id = ?1 ORDER BY tag", candidate));
  c.tags = TRY(query::rows(tags, [](sqlite::Statement& s) { return s.text(0); }));
  c.attributes = TRY(Attributes(conn_).attributes_of(candidate));
  c.media = TRY(Media(conn_).media_of(candidate));
  c.blocks = TRY(Blocks(conn_).blocks_of(candidate));
  return c;
}

// Each part in one statement for the whole decision, rather than five per candidate: the
// decision view reads every candidate on every call.
Result<std::vector<Candidate>> Candidates::list_candidates(std::string_view decision) {
  // In id order, sorted here rather than through SQLite's temporary b-tree (the decision's
  // index does not hold the id); the tokens are read after, so the first that does not read
  // is still the first in id order.
  auto stmt = TRY(query::bound(conn_, std::string(kColumns) + "WHERE decision_id = ?1", decision));
  auto raws = TRY(query::rows(stmt, read_row));
  // The positions are sorted, not the rows: a row is a dozen texts to move.
  std::vector<std::size_t> order(raws.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return raws[a].candidate.id < raws[b].candidate.id;
  });
  std::vector<Candidate> out;
  out.reserve(raws.size());
  for (const std::size_t k : order) out.push_back(TRY(with_tokens(std::move(raws[k]))));

  auto tag_rows = TRY(query::bound(conn_,
                                   "SELECT t.candidate_id, t.tag FROM candidate_tags t JOIN "
                                   "candidates c ON c.id = t.candidate_id WHERE c.decision_id = ?1 "
                                   "ORDER BY t.candidate_id, t.tag",
                                   decision));
  std::map<std::string, std::vector<std::string>, std::less<>> tags;
  while (TRY(tag_rows.step())) {
    std::string candidate = TRY(tag_rows.text(0));
    tags[std::move(candidate)].push_back(TRY(tag_rows.text(1)));
  }
  auto attributes = TRY(Attributes(conn_).attributes_by_candidate(decision));
  auto media = TRY(Media(conn_).media_by_candidate(decision));
  auto blocks = TRY(Blocks(conn_).blocks_by_candidate(decision));
  for (Candidate& c : out) {
    c.tags = take(tags, c.id.view());
    c.attributes = take(attributes, c.id.view());
    c.media = take(media, c.id.view());
    c.blocks = take(blocks, c.id.view());
  }
  return out;
}

}  // namespace parimonde::store

// Reading a candidate whole: its row, tags, attribute values, media items and held blocks.
#include <fmt/format.h>

#include "store/attributes.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/query.hpp"
#include "store/tokens.hpp"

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

}  // namespace

Result<Candidate> Candidates::get_candidate(std::string_view candidate) {
  auto stmt =
      TRY(query::bound(conn_,
                       "SELECT id, title, subtitle, notes, status, eligibility, variant_group, "
                       "created_at, updated_at, content, archived FROM candidates WHERE id = ?1",
                       candidate));
  auto row = TRY(query::first(stmt, read_row));
  if (!row) return std::unexpected(StoreError::not_found(fmt::format("candidate {}", candidate)));
  Candidate c = std::move(row->candidate);
  c.status = TRY(from_token<Status>(row->status));
  c.eligibility = TRY(from_token<Eligibility>(row->eligibility));

  auto tags = TRY(query::bound(
      conn_, "SELECT tag FROM candidate_tags WHERE candidate_id = ?1 ORDER BY tag", candidate));
  c.tags = TRY(query::rows(tags, [](sqlite::Statement& s) { return s.text(0); }));
  c.attributes = TRY(Attributes(conn_).attributes_of(candidate));
  c.media = TRY(Media(conn_).media_of(candidate));
  c.blocks = TRY(Blocks(conn_).blocks_of(candidate));
  return c;
}

Result<std::vector<Candidate>> Candidates::list_candidates(std::string_view decision) {
  const auto ids = TRY(candidate_ids(decision));
  std::vector<Candidate> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(TRY(get_candidate(id.view())));
  return out;
}

}  // namespace parimonde::store

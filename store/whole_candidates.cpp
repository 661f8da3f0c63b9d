// Reading a candidate whole: its row, tags, attribute values, media items and held blocks.
#include <fmt/format.h>

#include "store/query.hpp"
#include "store/store.hpp"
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
  auto id = s.text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  c.id = kernel::CandidateId(std::move(*id));
  auto title = s.text(1);
  if (!title) return std::unexpected(std::move(title.error()));
  c.title = std::move(*title);
  auto subtitle = s.optional_text(2);
  if (!subtitle) return std::unexpected(std::move(subtitle.error()));
  c.subtitle = std::move(*subtitle);
  auto notes = s.text(3);
  if (!notes) return std::unexpected(std::move(notes.error()));
  c.notes = std::move(*notes);
  auto status = s.text(4);
  if (!status) return std::unexpected(std::move(status.error()));
  raw.status = std::move(*status);
  auto eligibility = s.text(5);
  if (!eligibility) return std::unexpected(std::move(eligibility.error()));
  raw.eligibility = std::move(*eligibility);
  auto variant = s.optional_text(6);
  if (!variant) return std::unexpected(std::move(variant.error()));
  c.variant_group = std::move(*variant);
  auto created = s.int64(7);
  if (!created) return std::unexpected(std::move(created.error()));
  c.created_at = *created;
  auto updated = s.int64(8);
  if (!updated) return std::unexpected(std::move(updated.error()));
  c.updated_at = *updated;
  auto content = s.optional_text(9);
  if (!content) return std::unexpected(std::move(content.error()));
  c.content = std::move(*content);
  auto archived = s.int64(10);
  if (!archived) return std::unexpected(std::move(archived.error()));
  c.archived = *archived != 0;
  return raw;
}

}  // namespace

Result<Candidate> Store::get_candidate(std::string_view candidate) {
  auto stmt =
      query::bound(conn_,
                   "SELECT id, title, subtitle, notes, status, eligibility, variant_group, "
                   "created_at, updated_at, content, archived FROM candidates WHERE id = ?1",
                   candidate);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = query::first(*stmt, read_row);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(StoreError::not_found(fmt::format("candidate {}", candidate)));
  Candidate c = std::move((*row)->candidate);

  auto status = from_token<Status>((*row)->status);
  if (!status) return std::unexpected(std::move(status.error()));
  c.status = *status;
  auto eligibility = from_token<Eligibility>((*row)->eligibility);
  if (!eligibility) return std::unexpected(std::move(eligibility.error()));
  c.eligibility = *eligibility;

  auto tags_stmt = query::bound(
      conn_, "SELECT tag FROM candidate_tags WHERE candidate_id = ?1 ORDER BY tag", candidate);
  if (!tags_stmt) return std::unexpected(std::move(tags_stmt.error()));
  auto tags = query::rows(*tags_stmt, [](sqlite::Statement& s) { return s.text(0); });
  if (!tags) return std::unexpected(std::move(tags.error()));
  c.tags = std::move(*tags);

  auto attributes = attributes_of(candidate);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  c.attributes = std::move(*attributes);
  auto media = media_of(candidate);
  if (!media) return std::unexpected(std::move(media.error()));
  c.media = std::move(*media);
  auto blocks = blocks_of(candidate);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  c.blocks = std::move(*blocks);
  return c;
}

Result<std::vector<Candidate>> Store::list_candidates(std::string_view decision) {
  auto ids = candidate_ids(decision);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<Candidate> out;
  out.reserve(ids->size());
  for (const auto& id : *ids) {
    auto c = get_candidate(id.view());
    if (!c) return std::unexpected(std::move(c.error()));
    out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace parimonde::store

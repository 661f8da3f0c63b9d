// Document blocks and their holders: one reading of a document replacing the last, the
// placements on candidates, and the reads by candidate, by document and by block.
#include "store/blocks.hpp"

#include "store/query.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"
#include "support/json_write.hpp"

namespace parimonde::store {

namespace {

constexpr std::string_view kBlockColumns =
    "b.id, b.document, b.position, b.line_start, b.line_end, b.text, b.provenance_json";

std::string id_array(const std::vector<model::SourceBlock>& blocks) {
  support::json::Writer w;
  w.begin_array();
  for (const auto& block : blocks) w.string(block.id);
  w.end_array();
  return w.take();
}

// Rows are read whole first and converted afterwards, so a database failure always wins
// over unreadable content, and nothing partial escapes.
template <class T, class Read, class Convert>
Result<std::vector<T>> read_all(sqlite::Statement& stmt, Read read, Convert convert) {
  auto raws = query::rows(stmt, read);
  if (!raws) return std::unexpected(std::move(raws.error()));
  std::vector<T> out;
  out.reserve(raws->size());
  for (auto& raw : *raws) {
    auto item = convert(std::move(raw));
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

Result<model::SourceBlock> read_source_block(const sqlite::Statement& row) {
  model::SourceBlock block;
  auto id = row.text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto document = row.text(1);
  if (!document) return std::unexpected(std::move(document.error()));
  auto position = row.int64(2);
  if (!position) return std::unexpected(std::move(position.error()));
  auto line_start = row.int64(3);
  if (!line_start) return std::unexpected(std::move(line_start.error()));
  auto line_end = row.int64(4);
  if (!line_end) return std::unexpected(std::move(line_end.error()));
  auto text = row.text(5);
  if (!text) return std::unexpected(std::move(text.error()));
  auto provenance = row.optional_text(6);
  if (!provenance) return std::unexpected(std::move(provenance.error()));
  if (*provenance) {
    auto read = model::parse_provenance(**provenance);
    if (!read) return std::unexpected(StoreError(read.error()));
    block.provenance = std::move(*read);
  }
  block.id = std::move(*id);
  block.document = std::move(*document);
  block.position = static_cast<std::uint64_t>(*position);
  block.line_start = static_cast<std::uint64_t>(*line_start);
  block.line_end = static_cast<std::uint64_t>(*line_end);
  block.text = std::move(*text);
  return block;
}

Result<model::HeldBlock> read_held_block(const sqlite::Statement& row) {
  auto block = read_source_block(row);
  if (!block) return std::unexpected(std::move(block.error()));
  auto token = row.text(7);
  if (!token) return std::unexpected(std::move(token.error()));
  auto placed_by = from_token<model::PlacedBy>(*token);
  if (!placed_by) return std::unexpected(std::move(placed_by.error()));
  return model::HeldBlock{std::move(*block), *placed_by};
}

Result<void> Store::record_blocks(std::string_view decision, std::string_view document,
                                  const std::vector<model::SourceBlock>& blocks) {
  auto dropped = conn_.execute(
      "DELETE FROM document_blocks WHERE decision_id = ?1 AND document = ?2 "
      "AND id NOT IN (SELECT value FROM json_each(?3))",
      decision, document, id_array(blocks));
  if (!dropped) return std::unexpected(std::move(dropped.error()));

  const std::int64_t read_at = now_millis();
  for (const auto& block : blocks) {
    std::optional<std::string> provenance;
    if (block.provenance) provenance = model::json_text(*block.provenance);
    auto done = conn_.execute(
        "INSERT INTO document_blocks (id, decision_id, document, position, line_start, "
        "line_end, text, provenance_json, read_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT(id) DO UPDATE SET position = excluded.position, "
        "line_start = excluded.line_start, line_end = excluded.line_end, text = excluded.text, "
        "provenance_json = excluded.provenance_json, read_at = excluded.read_at",
        block.id, decision, document, static_cast<std::int64_t>(block.position),
        static_cast<std::int64_t>(block.line_start), static_cast<std::int64_t>(block.line_end),
        block.text, provenance, read_at);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return {};
}

Result<std::vector<model::HeldBlock>> Store::blocks_of(std::string_view candidate) {
  auto stmt = query::bound(conn_,
                           std::string("SELECT ") + std::string(kBlockColumns) +
                               ", o.placed_by FROM block_owners o JOIN document_blocks b "
                               "ON b.id = o.block_id WHERE o.candidate_id = ?1 "
                               "ORDER BY b.document, b.position",
                           candidate);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<model::HeldBlock> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return out;
    auto held = read_held_block(*stmt);
    if (!held) return std::unexpected(std::move(held.error()));
    out.push_back(std::move(*held));
  }
}

Result<std::vector<BlockWithHolders>> Store::blocks_of_document(std::string_view decision,
                                                                std::string_view document) {
  auto stmt = query::bound(conn_,
                           std::string("SELECT ") + std::string(kBlockColumns) +
                               " FROM document_blocks b WHERE b.decision_id = ?1 "
                               "AND b.document = ?2 ORDER BY b.position",
                           decision, document);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<model::SourceBlock> blocks;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto block = read_source_block(*stmt);
    if (!block) return std::unexpected(std::move(block.error()));
    blocks.push_back(std::move(*block));
  }
  std::vector<BlockWithHolders> out;
  out.reserve(blocks.size());
  for (auto& block : blocks) {
    auto owners = block_owners(block.id);
    if (!owners) return std::unexpected(std::move(owners.error()));
    std::vector<kernel::CandidateId> holders;
    holders.reserve(owners->size());
    for (auto& owner : *owners) holders.push_back(std::move(owner.first));
    out.emplace_back(std::move(block), std::move(holders));
  }
  return out;
}

Result<std::vector<BlockOwner>> Store::block_owners(std::string_view block) {
  auto stmt = query::bound(conn_,
                           "SELECT candidate_id, placed_by FROM block_owners WHERE block_id = ?1 "
                           "ORDER BY candidate_id",
                           block);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  using Raw = std::pair<std::string, std::string>;
  return read_all<BlockOwner>(
      *stmt,
      [](sqlite::Statement& s) -> sqlite::Result<Raw> {
        auto candidate = s.text(0);
        if (!candidate) return std::unexpected(std::move(candidate.error()));
        auto token = s.text(1);
        if (!token) return std::unexpected(std::move(token.error()));
        return Raw{std::move(*candidate), std::move(*token)};
      },
      [](Raw raw) -> Result<BlockOwner> {
        auto placed_by = from_token<model::PlacedBy>(raw.second);
        if (!placed_by) return std::unexpected(std::move(placed_by.error()));
        return BlockOwner{kernel::CandidateId(std::move(raw.first)), *placed_by};
      });
}

Result<void> Store::set_block_owners(std::string_view block,
                                     const std::vector<BlockOwner>& owners) {
  auto cleared = conn_.execute("DELETE FROM block_owners WHERE block_id = ?1", block);
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  const std::int64_t placed_at = now_millis();
  for (const auto& [candidate, placed_by] : owners) {
    auto token = as_token(placed_by);
    if (!token) return std::unexpected(std::move(token.error()));
    // A holder whose candidate or block is gone is skipped; a candidate named twice keeps
    // its first placement.
    auto done = conn_.execute(
        "INSERT OR IGNORE INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
        "SELECT ?1, ?2, ?3, ?4 WHERE EXISTS (SELECT 1 FROM candidates WHERE id = ?2) "
        "AND EXISTS (SELECT 1 FROM document_blocks WHERE id = ?1)",
        block, candidate.view(), *token, placed_at);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return {};
}

Result<void> Store::forget_blocks(std::string_view decision, std::string_view document) {
  auto done = conn_.execute("DELETE FROM document_blocks WHERE decision_id = ?1 AND document = ?2",
                            decision, document);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::vector<std::string>> Store::documents_read(std::string_view decision) {
  auto stmt = query::bound(conn_,
                           "SELECT DISTINCT document FROM document_blocks WHERE decision_id = ?1 "
                           "ORDER BY document",
                           decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto documents = query::rows(*stmt, [](sqlite::Statement& s) { return s.text(0); });
  if (!documents) return std::unexpected(std::move(documents.error()));
  return std::move(*documents);
}

}  // namespace parimonde::store

// Document blocks and their holders: one reading of a document replacing the last, the
// placements on candidates, and the reads by candidate, by document and by block.
#include "store/blocks.hpp"

#include "store/query.hpp"
#include "store/tokens.hpp"
#include "support/json_write.hpp"

namespace parimonde::store {

namespace {

// Columns 0 to 6 as read_source_block takes them by position. The prefix obliges each query to
// alias document_blocks as b, and whatever a query adds starts at column 7.
constexpr std::string_view kBlockColumns =
    "b.id, b.document, b.position, b.line_start, b.line_end, b.text, b.provenance_json";

// Packs the ids into one JSON text, such as ["a","b"], so that a single bound parameter carries
// any number of them to json_each. No blocks give an empty array.
std::string id_array(const std::vector<model::SourceBlock>& blocks) {
  support::json::Writer w;
  w.begin_array();
  for (const auto& block : blocks) w.string(block.id);
  w.end_array();
  return w.take();
}

}  // namespace

Result<model::SourceBlock> read_source_block(const sqlite::Statement& row) {
  model::SourceBlock block;
  block.id = TRY(row.text(0));
  block.document = TRY(row.text(1));
  // The cast undoes the one made in record_blocks, so a number beyond the signed range comes back
  // as it was given; a stored -1 would read as the largest unsigned value.
  block.position = static_cast<std::uint64_t>(TRY(row.int64(2)));
  block.line_start = static_cast<std::uint64_t>(TRY(row.int64(3)));
  block.line_end = static_cast<std::uint64_t>(TRY(row.int64(4)));
  block.text = TRY(row.text(5));
  // NULL leaves the provenance unset; only a text that is present is parsed.
  if (auto provenance = TRY(row.optional_text(6)))
    block.provenance = TRY(model::parse_provenance(*provenance));
  return block;
}

// Relies on placed_by being selected directly after kBlockColumns. Further columns may follow it,
// as the candidate id does in blocks_by_candidate.
Result<model::HeldBlock> read_held_block(const sqlite::Statement& row) {
  model::SourceBlock block = TRY(read_source_block(row));
  const std::string token = TRY(row.text(7));
  return model::HeldBlock{std::move(block), TRY(from_token<model::PlacedBy>(token))};
}

Result<void> Blocks::record_blocks(std::string_view decision, std::string_view document,
                                   const std::vector<model::SourceBlock>& blocks) {
  // Only blocks missing from the new reading are deleted, since deleting a row would lose its
  // holders. If blocks 1, 2 and 3 are stored and the reading has 2, 3 and 4, block 1 goes, 2 and 3
  // are updated in place and 4 is inserted. An empty reading excludes no id, so all of the
  // document's blocks go.
  TRY(
      conn_.execute("DELETE FROM document_blocks WHERE decision_id = ?1 AND document = ?2 "
                    "AND id NOT IN (SELECT value FROM json_each(?3))",
                    decision, document, id_array(blocks)));

  // Taken once, so every block of a reading carries the same time.
  const std::int64_t read_at = now_millis();
  for (const auto& block : blocks) {
    std::optional<std::string> provenance;
    if (block.provenance) provenance = model::json_text(*block.provenance);
    // decision_id and document are left out of the update, so a stored block stays filed where it
    // was. When the closing WHERE finds another decision, the upsert does nothing and reports no
    // error, and the loop goes on.
    TRY(conn_.execute(
        "INSERT INTO document_blocks (id, decision_id, document, position, line_start, "
        "line_end, text, provenance_json, read_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT(id) DO UPDATE SET position = excluded.position, "
        "line_start = excluded.line_start, line_end = excluded.line_end, text = excluded.text, "
        "provenance_json = excluded.provenance_json, read_at = excluded.read_at "
        "WHERE document_blocks.decision_id = excluded.decision_id",
        block.id, decision, document, static_cast<std::int64_t>(block.position),
        static_cast<std::int64_t>(block.line_start), static_cast<std::int64_t>(block.line_end),
        block.text, provenance, read_at));
  }
  return {};
}

// Starts from the holdings, so a block nobody holds cannot appear.
Result<std::vector<model::HeldBlock>> Blocks::blocks_of(std::string_view candidate) {
  auto stmt = TRY(query::bound(conn_,
                               std::string("SELECT ") + std::string(kBlockColumns) +
                                   ", o.placed_by FROM block_owners o JOIN document_blocks b "
                                   "ON b.id = o.block_id WHERE o.candidate_id = ?1 "
                                   "ORDER BY b.document, b.position",
                               candidate));
  return query::rows(stmt, read_held_block);
}

Result<std::map<std::string, std::vector<model::HeldBlock>, std::less<>>>
Blocks::blocks_by_candidate(std::string_view decision) {
  // The decision is matched on the holding candidate, not on the block. The candidate id comes
  // after placed_by, as column 8, so that read_held_block can read the row unchanged.
  auto stmt = TRY(query::bound(conn_,
                               std::string("SELECT ") + std::string(kBlockColumns) +
                                   ", o.placed_by, o.candidate_id FROM block_owners o "
                                   "JOIN document_blocks b ON b.id = o.block_id "
                                   "JOIN candidates c ON c.id = o.candidate_id "
                                   "WHERE c.decision_id = ?1 "
                                   "ORDER BY o.candidate_id, b.document, b.position",
                               decision));
  auto rows = TRY(query::rows(
      stmt, [](sqlite::Statement& s) -> Result<std::pair<std::string, model::HeldBlock>> {
        model::HeldBlock block = TRY(read_held_block(s));
        return std::pair(TRY(s.text(8)), std::move(block));
      }));
  std::map<std::string, std::vector<model::HeldBlock>, std::less<>> out;
  // The query's order makes appending enough: each list stays by document, then position. A
  // candidate that holds nothing has no entry.
  for (auto& [candidate, block] : rows) out[candidate].push_back(std::move(block));
  return out;
}

Result<std::vector<BlockWithHolders>> Blocks::blocks_of_document(std::string_view decision,
                                                                 std::string_view document) {
  auto stmt = TRY(query::bound(conn_,
                               std::string("SELECT ") + std::string(kBlockColumns) +
                                   " FROM document_blocks b WHERE b.decision_id = ?1 "
                                   "AND b.document = ?2 ORDER BY b.position",
                               decision, document));
  // All blocks are read before the holders are asked for, one further query per block: a document
  // of 10 blocks takes 11 statements.
  auto blocks = TRY(query::rows(stmt, read_source_block));
  std::vector<BlockWithHolders> out;
  out.reserve(blocks.size());
  for (auto& block : blocks) {
    // The holders are fetched while block.id is still there, before the block is moved into the
    // result. Only their ids are kept, but a placed_by token that does not read still fails the
    // whole call.
    auto owners = TRY(block_owners(block.id));
    std::vector<kernel::CandidateId> holders;
    holders.reserve(owners.size());
    for (auto& owner : owners) holders.push_back(std::move(owner.first));
    out.emplace_back(std::move(block), std::move(holders));
  }
  return out;
}

Result<std::optional<std::string>> Blocks::block_decision(std::string_view block) {
  auto stmt =
      TRY(query::bound(conn_, "SELECT decision_id FROM document_blocks WHERE id = ?1", block));
  // No row gives an empty optional, so an unknown block is an answer and not a failure.
  return query::first(stmt, [](sqlite::Statement& s) { return s.text(0); });
}

Result<std::vector<BlockOwner>> Blocks::block_owners(std::string_view block) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT candidate_id, placed_by FROM block_owners "
                               "WHERE block_id = ?1 ORDER BY candidate_id",
                               block));
  using Raw = std::pair<std::string, std::string>;
  // The token is kept as text while stepping and turned into a PlacedBy by the second function, so
  // a bad token fails there and not as a column error.
  return query::converted(
      stmt,
      [](sqlite::Statement& s) -> sqlite::Result<Raw> {
        return Raw{TRY(s.text(0)), TRY(s.text(1))};
      },
      [](Raw raw) -> Result<BlockOwner> {
        return BlockOwner{kernel::CandidateId(std::move(raw.first)),
                          TRY(from_token<model::PlacedBy>(raw.second))};
      });
}

Result<void> Blocks::set_block_owners(std::string_view block,
                                      const std::vector<BlockOwner>& owners) {
  // Clearing first drops holders absent from the new list and gives those named again a new
  // placed_at. An empty list leaves the block unheld. A failure further down comes after this
  // delete, so only the caller's transaction can bring the old holders back.
  TRY(conn_.execute("DELETE FROM block_owners WHERE block_id = ?1", block));
  const std::int64_t placed_at = now_millis();
  // As the old rows are gone, only a repeat within the list can collide: for A, B, A the third
  // insert is ignored and A keeps the placed_by of the first.
  for (const auto& [candidate, placed_by] : owners) {
    const std::string token = TRY(as_token(placed_by));
    // A holder whose candidate or block is gone is skipped; a candidate named twice keeps
    // its first placement.
    TRY(conn_.execute(
        "INSERT OR IGNORE INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
        "SELECT ?1, ?2, ?3, ?4 WHERE EXISTS (SELECT 1 FROM candidates WHERE id = ?2) "
        "AND EXISTS (SELECT 1 FROM document_blocks WHERE id = ?1)",
        block, candidate.view(), token, placed_at));
  }
  return {};
}

// Has the effect of recording an empty reading. Recording the same ids again later inserts them as
// new blocks, without their former holders.
Result<void> Blocks::forget_blocks(std::string_view decision, std::string_view document) {
  TRY(conn_.execute("DELETE FROM document_blocks WHERE decision_id = ?1 AND document = ?2",
                    decision, document));
  return {};
}

// Derived from the blocks themselves, so a document whose last reading gave no blocks is not
// listed.
Result<std::vector<std::string>> Blocks::documents_read(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT DISTINCT document FROM document_blocks "
                               "WHERE decision_id = ?1 ORDER BY document",
                               decision));
  return query::rows(stmt, [](sqlite::Statement& s) { return s.text(0); });
}

}  // namespace parimonde::store

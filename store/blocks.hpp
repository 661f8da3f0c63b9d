// Blocks: document blocks in the workspace, the shapes their operations answer, and the
// readers of one result row.
//
// A block belongs to its decision and document and is held by none, one or several
// candidates (`block_owners`). Positions order a document; no order per candidate is
// stored, so a candidate's blocks come back by document text in byte order, then by
// position. Those operations that write several rows rely on the caller's transaction.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/ids.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/model/provenance.hpp"
#include "store/sqlite.hpp"

namespace parimonde::store {

// One holding of a block: who holds it and who placed it there.
using BlockOwner = std::pair<kernel::CandidateId, model::PlacedBy>;
// One block of a document with the ids of the candidates holding it, in id order.
using BlockWithHolders = std::pair<model::SourceBlock, std::vector<kernel::CandidateId>>;

// Columns 0 to 6 of the current row: id, document, position, line_start, line_end, text,
// provenance_json (NULL: none). The numbers are stored signed and taken as unsigned.
// Sqlite for a column of the wrong type, Corrupt for a provenance that does not read.
Result<model::SourceBlock> read_source_block(const sqlite::Statement& row);
// The same seven columns, then column 7, a placed_by token.
Result<model::HeldBlock> read_held_block(const sqlite::Statement& row);

class Blocks : public Concern {
 public:
  using Concern::Concern;

  // Replaces what the decision holds of one document with a new reading: the document's
  // blocks whose ids the reading lacks go, with their holdings; each given block is filed
  // under `document` (not its own document member) with read_at now. A block already
  // stored keeps its row, decision, document and holders and takes the new numbers, text
  // and provenance. An id listed twice: the later block wins. A block stored under another
  // decision is left as it is: a reading never reaches into another decision.
  Result<void> record_blocks(std::string_view decision, std::string_view document,
                             const std::vector<model::SourceBlock>& blocks);
  // The candidate's held blocks by document (byte order), then position.
  Result<std::vector<model::HeldBlock>> blocks_of(std::string_view candidate);
  // blocks_of of every candidate of the decision that holds any, by candidate id, read in
  // one statement.
  Result<std::map<std::string, std::vector<model::HeldBlock>, std::less<>>> blocks_by_candidate(
      std::string_view decision);
  // One document's blocks by position, each with its holders in id order.
  Result<std::vector<BlockWithHolders>> blocks_of_document(std::string_view decision,
                                                           std::string_view document);
  // The decision a block is filed under; none for an unknown block.
  Result<std::optional<std::string>> block_decision(std::string_view block);
  // A block's holders by candidate id; empty for an unheld or unknown block.
  Result<std::vector<BlockOwner>> block_owners(std::string_view block);
  // Replaces the block's holders (placed_at now). Holders whose candidate is gone are
  // skipped, as is everything when the block is gone; a candidate named twice keeps its
  // first placement.
  Result<void> set_block_owners(std::string_view block, const std::vector<BlockOwner>& owners);
  // Deletes the document's blocks in the decision, with their holdings.
  Result<void> forget_blocks(std::string_view decision, std::string_view document);
  // The documents the decision holds at least one block of, once each, in byte order.
  Result<std::vector<std::string>> documents_read(std::string_view decision);
};

}  // namespace parimonde::store

// Document blocks in the workspace: the shapes the block operations of Store answer, and
// the readers of one result row.
//
// A block belongs to its decision and document and is held by none, one or several
// candidates (`block_owners`). Positions order a document; no order per candidate is
// stored, so a candidate's blocks come back by document text in byte order, then by
// position. The operations are members of Store (store/blocks.cpp); none opens a
// transaction, and those that write several rows rely on the caller's.
#pragma once

#include <utility>
#include <vector>

#include "kernel/ids.hpp"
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

}  // namespace parimonde::store

// The documents a decision was read from, as the documents panel shows them:
//   "documents_read" {decision}: the documents the decision holds blocks from, in byte
//     order, as a list of texts;
//   "document_blocks" {decision, document}: the document's blocks by position, each
//     {"id", "document", "position", "line_start", "line_end", "text", "provenance",
//     "owners"} with its holders {"candidate", "placed_by"} in candidate id order;
//   "place_blocks" {decision, placements}: one block-placement command through the
//     command log (an empty list too, which the log refuses with its own sentence), then
//     the decision's view.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_document_commands(Table& table);

}  // namespace parimonde::desktop::commands

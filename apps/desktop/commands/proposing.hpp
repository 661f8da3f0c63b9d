// Proposing candidates from documents, the first of its two calls, and the list box's file:
//   "propose_candidates" {decision, path, listed, relatedFiles, ocrImages} (async): reads
//   the chosen file or folder, sending "interpret" {done, title, total} after every file,
//   holds the reading and answers the Proposal. No lock is held while reading.
//   "keep_candidates" {reading, keep, add} (async): the held reading's kept candidates and
//   added names written in, answering {view, unread}; Pending is held throughout.
//   "read_list_file" {path}: the whole file as text, unchanged.
// (apps/desktop/proposing/ gives their rules.)
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_proposing_commands(Table& table);

}  // namespace parimonde::desktop::commands

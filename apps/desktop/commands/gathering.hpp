// The corpus of a decision across machines, each answering the decision's CorpusView
// (apps/desktop/gathering/view.hpp), in the page's `corpus` group:
//   "corpus_view" {decision} (corpus.view): the view; a decision with no ledger is given
//   an empty one. The workspace is not read.
//   "expect_machine" {decision, name} (corpus.expect): waits for a machine not heard from
//   yet, named exactly as given, before anybody is told which lengths to hash.
//   "add_local_folder" {decision, path, recursive} (corpus.addFolder): contributes a
//   folder of this machine under this installation's name, here or on the host the
//   decision was joined on; needs a name.
//   "forget_machine" {decision, id} (corpus.forget): goes ahead without one awaited machine,
//   chosen by id; what it contributed stays.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_gathering_commands(Table& table);

}  // namespace parimonde::desktop::commands

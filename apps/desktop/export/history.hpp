// The history CSV: a decision's whole command log, one line per step, written straight to
// the path the person chose (no waiting file), through a part file beside it. A step that
// recorded a judgement also says who judged, how, from which side, with what evidence, and
// what the judge had open in other applications; paths in it are cut to their last piece.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/export/error.hpp"
#include "apps/desktop/export/waiting.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::exporting {

struct HistoryRow {
  std::int64_t step = 0;
  std::int64_t when = 0;
  std::string state, action, subject, event_id, left_candidate_id, right_candidate_id, judge,
      judge_kind, source, criterion_version, blind, coverage_left, coverage_right, source_opens,
      evidence_refs, evidence_data, inference, notes;
};

// The file's bytes: the header of 20 columns, then a line per row.
std::string history_csv(std::span<const HistoryRow> rows);
// Cuts every text under "path"/"document" to its document's last piece and every
// "locator"/"source_ref" to a portable reference, at any depth.
void portable_evidence_json(support::json::Value& value);

// The rows of the decision's log, read under the caller's lock; an unreadable step is left
// out.
store::Result<std::vector<HistoryRow>> history_rows(store::Store& store, std::string_view decision);

// Writes the history to `path`: the rows are read in one hold of the store's lock, and the
// file is made and put in place after it.
Result<ExportOutcome> export_history(GuardedStore& store, std::string_view decision,
                                     const std::string& path);

}  // namespace parimonde::desktop::exporting

/*
 * Carries a folder import's outcome from the scan to JSON. The scan seeds the hidden count and the
 * refusal lines, while the other counts start at zero and are raised as the import is planned; the
 * finished report is then written beside the view in one object.
 */
#include "apps/desktop/importing/import_report.hpp"

#include <fmt/format.h>

#include "ingest/path_names.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::importing {

IngestReport IngestReport::from_scan(const ingest::ScanReport& scan) {
  IngestReport report;
  report.skipped_hidden = scan.skipped_hidden;
  for (const auto& refusal : scan.refusals)
    report.unreadable.push_back(
        fmt::format("{}: {}", support::lossy_text(refusal.path), refusal.sentence));
  return report;
}

void write(support::json::Writer& w, const IngestReport& r) {
  w.begin_object()
      .key("created")
      .number(r.created)
      .key("unchanged")
      .number(r.unchanged)
      .key("updated")
      .number(r.updated)
      .key("needs_interpretation")
      .number(r.needs_interpretation)
      .key("skipped_hidden")
      .number(r.skipped_hidden)
      .key("unreadable")
      .begin_array();
  for (const auto& line : r.unreadable) w.string(line);
  w.end_array().end_object();
}

std::string outcome_json(const IngestReport& report,
                         const std::function<void(support::json::Writer&)>& view) {
  // `view` runs right after its key is written, so it has to write exactly one JSON value; writing
  // none would leave the object malformed.
  return support::json::sized_text([&](support::json::Writer& w) {
    w.begin_object().key("report");
    write(w, report);
    w.key("view");
    view(w);
    w.end_object();
  });
}

}  // namespace parimonde::desktop::importing

// What a folder import did, so that a re-import reads as "nothing changed" and a file the
// walk could not describe is named rather than lost. Started from the scan, the counts only
// grow while the import runs; nothing of it is stored.
//
// JSON, in this order: {"created", "unchanged", "updated", "needs_interpretation",
// "skipped_hidden", "unreadable": ["{path}: {reason}", ...]}; the answer of a folder
// import is {"report": …, "view": …}.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/scanning/scan.hpp"
#include "support/json_fwd.hpp"

namespace parimonde::desktop::importing {

struct IngestReport {
  std::uint64_t created = 0;               // new candidates
  std::uint64_t unchanged = 0;             // imported media files whose checksum matches the file
  std::uint64_t updated = 0;               // imported media files whose checksum is rewritten
  std::uint64_t needs_interpretation = 0;  // files the layout set aside
  std::uint64_t skipped_hidden = 0;        // the scan's count
  std::vector<std::string> unreadable;     // one line per entry the walk could not describe

  // The counts at 0, with the scan's hidden count and one "{path}: {reason}" line per
  // refusal in the scan's order (U+FFFD for bytes of the path that are not UTF-8).
  static IngestReport from_scan(const ingest::ScanReport& scan);
  bool operator==(const IngestReport&) const = default;
};

void write(support::json::Writer& w, const IngestReport& r);

// {"report": the report, "view": what `view` writes}, written once into a buffer of its
// size: the view carries every candidate's text.
std::string outcome_json(const IngestReport& report,
                         const std::function<void(support::json::Writer&)>& view);

}  // namespace parimonde::desktop::importing

/*
 * Checks how a scan's outcome becomes the report of an import, and the exact JSON that report is
 * written as. The order of the keys is part of what is compared.
 */
#include <gtest/gtest.h>

#include "apps/desktop/importing/import_report.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::importing {
namespace {

// Each refusal becomes "path: reason", with a byte that is not UTF-8 replaced by U+FFFD so that
// the text can go into JSON.
TEST(IngestReport, StartsFromTheScan) {
  ingest::ScanReport scan;
  scan.skipped_hidden = 2;
  scan.refusals = {{"/f/pipe",
                    "is not an ordinary file (a pipe, device or socket), so it has "
                    "not been opened"},
                   {"/f/caf\xE9", "Permission denied (os error 13)"}};
  const auto report = IngestReport::from_scan(scan);
  EXPECT_EQ(report.created + report.unchanged + report.updated + report.needs_interpretation, 0u);
  EXPECT_EQ(report.skipped_hidden, 2u);
  EXPECT_EQ(report.unreadable,
            (std::vector<std::string>{
                "/f/pipe: is not an ordinary file (a pipe, device or socket), so it has not been "
                "opened",
                "/f/caf\xEF\xBF\xBD: Permission denied (os error 13)"}));
}

TEST(IngestReport, JsonForms) {
  EXPECT_EQ(support::json::text_of(IngestReport::from_scan({})),
            "{\"created\":0,\"unchanged\":0,\"updated\":0,\"needs_interpretation\":0,"
            "\"skipped_hidden\":0,\"unreadable\":[]}");
  // The values differ from one another, so two swapped members would show. The view is whatever
  // the callback writes, placed after the report.
  IngestReport r{1, 3, 2, 4, 5, {"a: b"}};
  EXPECT_EQ(outcome_json(r, [](support::json::Writer& w) { w.raw("{\"name\":\"d\"}"); }),
            "{\"report\":{\"created\":1,\"unchanged\":3,\"updated\":2,\"needs_interpretation\":4,"
            "\"skipped_hidden\":5,\"unreadable\":[\"a: b\"]},\"view\":{\"name\":\"d\"}}");
}

}  // namespace
}  // namespace parimonde::desktop::importing

/*
 * Turns the records of a table file into new candidates and commits them to a decision as one
 * command. The table is read into records, files beside it are attached on request to the record
 * whose name owns them, and each record is converted to a command::Imported with fresh ids. The
 * store is locked after all that, so slow file work does not hold it and a failure before the
 * commit writes nothing to it.
 */
#include "apps/desktop/commands/structured_import.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/decisions/name_matching.hpp"
#include "apps/desktop/importing/folder_import.hpp"
#include "apps/desktop/importing/plan.hpp"
#include "apps/desktop/importing/readings.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "command/execute.hpp"
#include "ingest/path_names.hpp"
#include "ingest/scanning/scan.hpp"
#include "support/random.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace model = store::model;
namespace structured = importing::structured;
using importing::StructuredTable;
using ingest::FileKind;

// Pictures first, then videos, then everything else, each in scan order.
int kind_order(FileKind kind) {
  return kind == FileKind::Image ? 0 : kind == FileKind::Video ? 1 : 2;
}

// The files beside the table each go to the record whose name owns them.
void attach_related(const std::filesystem::path& table, bool ocr_images,
                    std::vector<structured::Candidate>& candidates) {
  // A bare file name such as items.csv has no parent path, so the current folder is scanned.
  const std::filesystem::path folder =
      table.has_parent_path() ? table.parent_path() : std::filesystem::path(".");
  auto scan = ingest::scan_folder(folder);
  if (!scan) {
    // Related files are an extra: when the scan fails, the import goes on without them.
    fmt::print(stderr, "no media attached beside {}: {}\n", support::lossy_text(folder),
               scan.error().message());
    return;
  }
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (const auto& c : candidates) names.push_back(c.name);
  for (const auto& file : scan->files) {
    if (file.relative == table.filename()) continue;  // the table itself
    if (file.kind == FileKind::Text || file.kind == FileKind::Document) continue;
    const std::string* owner = decisions::owner_of(file.relative, names);
    if (!owner) continue;
    // names was filled in the order of candidates and owner points into it, so the pointer
    // difference is the candidate's index: &names[2] gives 2. Growing or reordering names in this
    // loop would break that.
    auto& candidate = candidates[static_cast<std::size_t>(owner - names.data())];
    candidate.media.emplace_back(support::lossy_text(file.path), file.kind);
    if (!ocr_images) continue;
    // A picture whose text cannot be read stays attached as media, without a reading.
    if (auto opened = importing::recognise_picture(file.path))
      candidate.readings.emplace_back(file.path, std::move(*opened));
  }
  for (auto& c : candidates)
    std::stable_sort(c.media.begin(), c.media.end(), [](const auto& a, const auto& b) {
      // The sort is stable, so a scan order of video, image 1, image 2 becomes image 1, image 2,
      // video, and imported then makes image 1 the primary.
      return kind_order(a.second) < kind_order(b.second);
    });
}

Result<command::Imported> imported(const StructuredTable& table, std::size_t index,
                                   structured::Candidate& record, std::string_view decision,
                                   const std::optional<std::filesystem::path>& pictures) {
  command::Imported out;
  out.candidate = kernel::CandidateId(TRY(support::new_id(support::kCandidatePrefix)));
  out.title = record.name;
  std::string content = record.raw;

  command::ImportedReading own;
  own.document = support::lossy_text(table.path);
  own.blocks.push_back(table.block_scoped(index, decision));
  // The placement refers to the block by its id, so the block has to be in own.blocks first.
  own.placements.push_back(
      {own.blocks.front().id, {command::Holder{out.candidate, model::PlacedBy::Reader}}});
  out.readings.push_back(std::move(own));
  for (const auto& [path, opened] : record.readings) {
    auto reading = importing::recognised_reading(path, opened, out.candidate, decision, pictures);
    // A picture that gives no reading adds no text either, so content and readings stay in step.
    // With raw text R and pictures reading A and B, content is R, a blank line, A, a blank line,
    // B.
    if (!reading) continue;
    out.readings.push_back(std::move(*reading));
    content += "\n\n";
    content += support::trim_white(opened.text);
  }
  out.content = std::move(content);

  for (std::size_t n = 0; n < record.media.size(); ++n) {
    // The kind is converted by its number, so FileKind and MediaKind must number their kinds
    // alike. The first item is Primary and the rest are Detail, which is why the order set in
    // attach_related matters.
    out.media.push_back(command::ImportedMedia{
        .media = model::MediaId(TRY(support::new_id(support::kMediaPrefix))),
        .path = record.media[n].first,
        .kind = static_cast<model::MediaKind>(static_cast<std::uint8_t>(record.media[n].second)),
        .role = n == 0 ? model::MediaRole::Primary : model::MediaRole::Detail,
        .checksum = std::nullopt,
    });
  }
  for (const auto& field : record.attributes) {
    model::AttributeValue value = importing::extracted_value(field);
    // Set after extracted_value, so it overrides whatever review state that gave.
    value.review_state = model::ReviewState::Confirmed;
    out.attributes.emplace_back(field.key, std::move(value));
  }
  return out;
}

}  // namespace

Result<void> import_structured_file_into(GuardedStore& store, std::string_view decision,
                                         const StructuredImport& import,
                                         const std::optional<std::filesystem::path>& pictures) {
  const StructuredTable table = TRY(structured::read(import.path));
  std::vector<structured::Candidate> records = TRY(table.candidates_at_least(import.name_field, 2));
  if (import.related_files) attach_related(import.path, import.ocr_images, records);

  std::vector<command::Imported> created;
  created.reserve(records.size());
  // One failed record ends the whole import here, before the store is locked.
  for (std::size_t i = 0; i < records.size(); ++i)
    created.push_back(TRY(imported(table, i, records[i], decision, pictures)));
  // Everything is read and planned; only the commit holds the store.
  auto workspace = TRY(store.lock());
  // The candidates travel in one Import command, so they are committed together, not one by one.
  TRY(command::commit(*workspace, decision,
                      command::Command(command::Import{std::move(created), {}})));
  return {};
}

}  // namespace parimonde::desktop::commands

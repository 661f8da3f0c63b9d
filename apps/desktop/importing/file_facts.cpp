/*
 * Turns a scanned file into what an import stores for it: a media reference under a new id and a
 * list of attributes for whatever the scan could measure. The attributes pass through
 * imported_fact, the one place that sets their source and review state. A single file and a group
 * both state their size as "file_size" in the wording of size_text.
 */
#include "apps/desktop/importing/file_facts.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ingest/path_names.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::importing {

namespace model = store::model;

Result<command::ImportedMedia> reference(const ingest::ScannedFile& file, bool later) {
  const std::string id = TRY(support::new_id(support::kMediaPrefix));
  // The kind crosses over by its number, so both enums must keep the same numbering; a change to
  // only one would mislabel media.
  return command::ImportedMedia{
      .media = model::MediaId(id),
      .path = support::lossy_text(file.path),
      .kind = static_cast<model::MediaKind>(static_cast<std::uint8_t>(file.kind)),
      .role = later ? model::MediaRole::Context : model::MediaRole::Primary,
      .checksum = file.fingerprint,
  };
}

model::AttributeValue imported_fact(model::AttrValue value) {
  model::AttributeValue a;
  a.value = std::move(value);
  a.source = model::ValueSource::Imported;
  a.review_state = model::ReviewState::Confirmed;
  return a;
}

// The unit is GB at most, so larger sizes just grow in number. 1572864 bytes are 1536 KB, which is
// divided once more and gives "1.5 MB".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double q = static_cast<double>(bytes) / 1024.0;
  std::string_view unit = "KB";
  if (q >= 1024.0) {
    q /= 1024.0;
    unit = "MB";
    if (q >= 1024.0) {
      q /= 1024.0;
      unit = "GB";
    }
  }
  return fmt::format("{:.1f} {}", q, unit);
}

namespace {

// Rounded half away from zero; NaN gives 0 and values past the range the nearest limit.
std::int64_t whole_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double r = std::round(seconds);
  // The bound is 2 to the power 63, one past the largest int64; casting it would be undefined,
  // hence >= and not >.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

model::AttributeList file_attributes(const ingest::ScannedFile& file) {
  model::AttributeList out;
  if (file.width && file.height)
    out.emplace_back("dimensions", imported_fact(model::AttrValue::text(
                                       fmt::format("{} \u00d7 {}", *file.width, *file.height))));
  out.emplace_back("file_size", imported_fact(model::AttrValue::text(size_text(file.size))));
  // Everything below needs audio data, so other files stop here.
  if (!file.audio) return out;
  const auto& a = *file.audio;
  if (a.duration)
    out.emplace_back("duration",
                     imported_fact(model::AttrValue::duration(whole_seconds(*a.duration))));
  if (a.sample_rate)
    out.emplace_back("sample_rate",
                     imported_fact(model::AttrValue::text(
                         fmt::format("{:.1f} kHz", static_cast<double>(*a.sample_rate) / 1000.0))));
  if (a.bpm) out.emplace_back("bpm", imported_fact(model::AttrValue::number(*a.bpm)));
  if (a.key) out.emplace_back("key", imported_fact(model::AttrValue::text(*a.key)));
  return out;
}

std::pair<std::string, model::AttributeValue> group_size(
    std::span<const ingest::ScannedFile* const> files) {
  // The sum stops at the largest value instead of wrapping: each size is compared with the room
  // left before it is added.
  std::uint64_t total = 0;
  for (const auto* f : files)
    total = f->size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + f->size;
  return {"file_size", imported_fact(model::AttrValue::text(
                           fmt::format("{} across {} files", size_text(total), files.size())))};
}

}  // namespace parimonde::desktop::importing

// What one scanned file gives the candidate it joins: a media item for it, and the facts
// read off it (pixel size, size on disk, a recording's length, rate, tempo and key) as
// imported attributes a person has no reason to review. Touches no store.
#pragma once

#include <cstdint>
#include <span>

#include "apps/desktop/importing/error.hpp"
#include "command/import_kinds.hpp"
#include "ingest/scanning/describe.hpp"
#include "store/model/attribute_value.hpp"

namespace parimonde::desktop::importing {

// A new media item for `file` under a fresh "media-" id: PRIMARY, or CONTEXT when `later`
// (the file is not the first of its candidate); the checksum is the file's fingerprint.
// Fails only when no random bytes can be had.
Result<command::ImportedMedia> reference(const ingest::ScannedFile& file, bool later);

// "dimensions" ("{w} × {h}"), "file_size", then for a recording "duration", "sample_rate",
// "bpm" and "key" as far as they are known, each IMPORTED and CONFIRMED.
store::model::AttributeList file_attributes(const ingest::ScannedFile& file);

// "{n} B" below 1024 bytes, else one decimal in KB, MB or GB (1.6 KB, 2048.0 GB).
std::string size_text(std::uint64_t bytes);

// A group's one file fact: "file_size" as "{size} across {n} files".
std::pair<std::string, store::model::AttributeValue> group_size(
    std::span<const ingest::ScannedFile* const> files);

// An imported attribute as file facts are: IMPORTED, CONFIRMED, nothing else set.
store::model::AttributeValue imported_fact(store::model::AttrValue value);

}  // namespace parimonde::desktop::importing

// The few facts of a workbook package's members that the workbook guards and readers ask
// for: count, stored names, declared sizes and exact lookup. A package opened without
// consistency checks lists every member, so a name stored twice is seen twice.
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

std::uint64_t entry_count(zip_t* archive);
// The stored name's bytes; empty when the member has none.
std::string_view entry_name(zip_t* archive, zip_uint64_t index);
// The uncompressed size the directory declares; nothing when the member cannot be placed.
std::optional<std::uint64_t> declared_size(zip_t* archive, zip_uint64_t index);
// The first member stored under exactly `name`.
std::optional<zip_uint64_t> stored_as(zip_t* archive, std::string_view name);

// The sentence for an archive of more members than a guard looks through.
std::optional<std::string> too_many_entries(zip_t* archive);

std::string ascii_lower(std::string_view text);
// Whether `name`, ASCII-lower-cased, ends with `lower_suffix`.
bool ends_with_folded(std::string_view name, std::string_view lower_suffix);

}  // namespace parimonde::ingest

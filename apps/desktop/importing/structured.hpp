// Reading a structured file. The one entry is `read`: it refuses a file above
// kMaxStructuredBytes (before looking at the name) and anything but a .csv or .json name,
// then reads the file whole, bounded, without blocking on a pipe. Every failure is one
// sentence and ends the read; nothing is written and nothing is kept between calls. Any
// thread, several at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/importing/structured_table.hpp"

namespace parimonde::desktop::importing::structured {

// Whether the last component is an ordinary name whose extension (after its last ".", none
// when that is its first character) is valid UTF-8 and "csv" or "json" in any ASCII case.
// Looks at the path only.
bool is_structured(const std::filesystem::path& path);

Result<StructuredTable> read(const std::filesystem::path& path);
// The two formats; reached through `read` after its checks.
Result<StructuredTable> read_csv(const std::filesystem::path& path);
Result<StructuredTable> read_json(const std::filesystem::path& path);

// A file's bytes as text, never failing: a UTF-16 byte-order mark, or zero bytes making up
// at least a quarter of the input (little-endian unless more fall on even offsets), reads
// UTF-16 (an odd last byte ignored, an unpaired surrogate U+FFFD); otherwise a UTF-8 mark
// is dropped and the rest kept when it is valid UTF-8, and read whole as Windows-1252 when
// it is not.
std::string decoded(std::string bytes);

// Refuses an empty list, an empty name, and two names equal after full lower-casing.
Result<void> validate_fields(const std::vector<std::string>& fields);

// The last 160 characters of `a` followed by `b`; the first 160 of `a` followed by `b`.
// A character is a Unicode scalar value and is never cut.
std::string last_chars(std::string_view a, std::string_view b);
std::string first_chars(std::string_view a, std::string_view b);

// The candidates of one table in a folder, each with its block under `scope`: the name
// field is the first field named, in any ASCII case, "candidate", "name", "title",
// "supplier", "vendor", "hotel", "property", "product", "model" or "option" (tried in this
// order), else the first field; one named record is enough.
Result<std::vector<FolderCandidate>> candidates_for_folder(const std::filesystem::path& path,
                                                           std::string_view scope);

}  // namespace parimonde::desktop::importing::structured

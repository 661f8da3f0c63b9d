// The workspace file's format and the steps that bring an older file up to it.
//
// The format number is SQLite's user_version: 0 for a new file, n once step n has been
// committed. Step n takes a file from format n-1 to n in a transaction of its own begun
// with "BEGIN IMMEDIATE"; the number is read again under the lock, so a step that another
// connection committed meanwhile is skipped. A failing step is rolled back and leaves the
// file at the format before it; the next opening resumes there. Steps 1 to 20 are SQL,
// step 21 is code (yen_in_hundredths). The file format itself is described in
// docs/workspace-schema.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.hpp"

namespace parimonde::store::schema {

// The format this version writes and the highest it reads.
inline constexpr int kFormat = 21;

// Runs the missing steps; success or the first failure.
sqlite::Result<void> migrate(sqlite::Connection& conn);
// As migrate, stopping after step `last` (for building files of older formats).
sqlite::Result<void> migrate_to(sqlite::Connection& conn, int last);

// "PRAGMA user_version".
sqlite::Result<std::int64_t> format_of(sqlite::Connection& conn);

// Step 21: multiplies by 100 the "minor_units" of every JPY money value held in
// attribute_values.value_json and .override_json and command_log.command_json and
// .inverse_json, rewriting only those digits. Rows that are not valid JSON are left alone.
sqlite::Result<void> yen_in_hundredths(sqlite::Connection& conn);

// One replacement found in a JSON text: the bytes [start, end) become `digits`.
struct Replacement {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string digits;
  friend bool operator==(const Replacement&, const Replacement&) = default;
};

// The replacements step 21 makes in one text, in text order; empty when the text cannot
// be scanned or holds no yen amount that can be restated.
std::vector<Replacement> yen_amounts(std::string_view json_text);
// `text` with the replacements applied (each span must lie within the text).
std::string apply_replacements(std::string_view text, std::vector<Replacement> replacements);

}  // namespace parimonde::store::schema

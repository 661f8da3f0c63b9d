// A structured file (CSV or JSON) read into a table: its decoded text, its field names and
// at most kMaxRecords records, each with its values, its exact text and where it sits.
//
// Offsets are bytes of the table's `text` (UTF-8); lines count line feeds, from 1. Field
// names are never empty, trimmed, and distinct after full Unicode lower-casing. Values
// are trimmed and only non-empty ones are held. A value's span says where its field's
// text lies inside `raw`: for CSV the whole cell, quotation marks and spaces included; for
// JSON from just after the member's colon to the end of the record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/importing/error.hpp"
#include "apps/desktop/importing/structured_candidate.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::desktop::importing {

inline constexpr std::uint64_t kMaxRecords = 10'000;
inline constexpr std::uint64_t kMaxStructuredBytes = 16'777'216;  // 16 MiB

struct StructuredRecord {
  std::string raw;  // text[start, end)
  // How messages cite the record: for CSV its place among all records read, the header
  // row being 1 and blank rows counted; for JSON its place in the array, from 1.
  std::uint64_t number = 0;
  std::map<std::string, std::string> values;
  std::uint64_t start = 0, end = 0;
  std::uint64_t line_start = 0, line_end = 0;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> spans;
  bool operator==(const StructuredRecord&) const = default;
};

struct StructuredTable {
  std::filesystem::path path;  // as the caller gave it
  std::vector<std::string> fields;
  std::vector<StructuredRecord> records;
  std::string text;

  // One candidate per record, in record order, named by the field equal to `name_field`
  // (trimmed, compared ASCII case-insensitively). Refused when no field matches, when a
  // record has no name or a name repeats (after full lower-casing), and when fewer than
  // `minimum` records are named (always for a table without records).
  Result<std::vector<structured::Candidate>> candidates_at_least(std::string_view name_field,
                                                                 std::uint64_t minimum) const;

  // The block of record `index` (which must exist): "structured:" and 16 hexadecimal digits
  // of the SHA-256 of `scope`, the path and the record's text, ":" and how many earlier
  // records have the same text. Reading the same file again for the same scope gives the
  // same identifier.
  store::model::SourceBlock block_scoped(std::size_t index, std::string_view scope) const;

  bool operator==(const StructuredTable&) const = default;
};

// The answer of "inspect_structured_file": {"fields": [...], "records": n}.
struct StructuredPreview {
  std::vector<std::string> fields;
  std::uint64_t records = 0;
  static StructuredPreview of(const StructuredTable& table);
};
void write(support::json::Writer& w, const StructuredPreview& p);

}  // namespace parimonde::desktop::importing

// The candidates named from the records of a structured table. Plain values owned by the
// caller; nothing here is stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "command/reading_kinds.hpp"
#include "ingest/kinds.hpp"
#include "ingest/opened.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::desktop::importing::structured {

// One named record.
struct Candidate {
  std::string name;  // the record's value in the name field, trimmed
  std::string raw;   // the record's exact text
  // One per other field with a value, in the table's field order; each quotes its value
  // with the text around it and cites the record's lines as "{label}:{first}-{last}".
  std::vector<command::Extracted> attributes;
  // Empty when named; the structured import adds the related files and their readings.
  std::vector<std::pair<std::string, ingest::FileKind>> media;
  std::vector<std::pair<std::filesystem::path, ingest::Opened>> readings;
  std::uint64_t line_start = 0;
  std::uint64_t line_end = 0;
  bool operator==(const Candidate&) const = default;
};

// A candidate of a folder's table with the record's block.
struct FolderCandidate {
  Candidate candidate;
  store::model::SourceBlock block;
  bool operator==(const FolderCandidate&) const = default;
};

}  // namespace parimonde::desktop::importing::structured

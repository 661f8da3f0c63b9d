// A candidate read out of a document and the attribute values read for it. Plain values,
// copied deeply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace parimonde::interpret {

// One attribute value read from a passage.
struct Field {
  std::string key;
  std::string value;  // as read
  std::uint64_t line_start = 0;
  std::uint64_t line_end = 0;
  bool proposed = false;  // carried into the written attribute unchanged
  bool operator==(const Field&) const = default;
};

struct Proposed {
  std::string name;                // the candidate's title
  std::vector<std::string> texts;  // ids of the blocks that are its passages, in document order
  std::string content;             // those blocks' texts joined by "\n\n"
  std::vector<Field> fields;
  bool operator==(const Proposed&) const = default;
};

}  // namespace parimonde::interpret

// Two small records of reading documents for candidates: a document a reading did not get
// through with the sentence saying why, and one candidate record read from a file as the
// proposing flow carries it to its keeping step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/reading_kinds.hpp"
#include "interpret/proposed.hpp"
#include "store/model/provenance.hpp"
#include "support/json_fwd.hpp"

namespace parimonde::desktop::importing {

struct Unread {
  std::string document;  // the path as text
  std::string why;
  bool operator==(const Unread&) const = default;
};
// {"document": …, "why": …}
void write(support::json::Writer& w, const Unread& u);

struct Sourced {
  std::string document;  // the file's path as text
  interpret::Proposed proposed;
  std::vector<store::model::Provenance> provenance;  // one per field of `proposed`
  std::vector<command::Attached> attached;           // filled by the keeping step
  std::optional<std::string> sheet;                  // filled by the keeping step
  bool operator==(const Sourced&) const = default;
};

}  // namespace parimonde::desktop::importing

// Tidying a reader's raw text (as ingest/documents/tidy.hpp does) while carrying places in it
// along: each mark, a byte offset into the raw text, comes out as the offset in the tidied text
// where the same spot lies. A mark in a line that stays keeps its distance from the line's
// start (at most the line's kept length); a mark in a blank line moves to the start of the
// next kept line; a mark past the last kept line goes to the very end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parimonde::ingest {

struct Tidied {
  std::string text;
  std::vector<std::uint64_t> places;  // one per mark, in the order the marks were given
};

// `marks` must not decrease (raw text only grows while a reader records them).
Tidied tidy_marked(std::string_view raw, std::span<const std::uint64_t> marks);

}  // namespace parimonde::ingest

// Line numbers of byte offsets in one text, counted incrementally: the offset reached and
// the line feeds up to it are carried from one question to the next, so asking in
// ascending order scans the text about once; an offset before the kept one counts again
// from the start. Holds a view of the text; not copyable.
#pragma once

#include <cstdint>
#include <string_view>

namespace parimonde::desktop::importing {

class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  LineCounter(const LineCounter&) = delete;
  LineCounter& operator=(const LineCounter&) = delete;

  // The line (from 1) of the first byte of [start, end) and of its last byte (of byte 0
  // when end is 0).
  std::uint64_t first_line(std::uint64_t start) { return 1 + feeds_before(start); }
  std::uint64_t last_line(std::uint64_t end) { return 1 + feeds_before(end == 0 ? 0 : end - 1); }

 private:
  std::uint64_t feeds_before(std::uint64_t offset);
  std::string_view text_;
  std::uint64_t at_ = 0, feeds_ = 0;
};

}  // namespace parimonde::desktop::importing

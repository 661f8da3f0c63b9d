/*
 * Cuts a text at "\n\n" and peels leading heading lines off the pieces, keeping the line range of
 * each block. blocks() walks the text with a running line number, paragraph() splits one trimmed
 * piece, and the Emitter numbers the results by the size of the vector it appends to. Offsets come
 * from subtracting data pointers, so the views passed along must keep pointing into the caller's
 * text.
 */
#include "interpret/blocks.hpp"
#include "support/white_space.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace parimonde::interpret {
namespace {

using support::trim_white;

std::uint64_t line_feeds(std::string_view s) {
  return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

// `s` without white space at its end.
std::string_view trim_end(std::string_view s) {
  const std::string_view t = trim_white(s);
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

// `s` without white space at its start.
std::string_view trim_start(std::string_view s) {
  const std::string_view t = trim_white(s);
  return t.empty() ? std::string_view() : s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

class Emitter {
 public:
  explicit Emitter(std::vector<Block>& out) : out_(out) {}
  void emit(std::string_view text, std::uint64_t start, std::uint64_t end) {
    out_.push_back({fmt::format("B{:03}", out_.size() + 1), std::string(text), start, end});
  }

 private:
  std::vector<Block>& out_;
};

// One paragraph, already trimmed, whose first character stands on `line`.
void paragraph(std::string_view rest, std::uint64_t line, Emitter& emit) {
  for (;;) {
    const std::size_t lf = rest.find('\n');
    std::string_view first = rest.substr(0, lf);
    if (first.ends_with('\r')) first.remove_suffix(1);
    if (lf == std::string_view::npos || !is_heading_line(first) ||
        trim_white(rest.substr(lf + 1)).empty()) {
      emit.emit(rest, line, line + line_feeds(rest));
      return;
    }
    emit.emit(trim_end(first), line, line);
    ++line;
    rest.remove_prefix(lf + 1);
    for (std::size_t next = rest.find('\n');
         next != std::string_view::npos && trim_white(rest.substr(0, next)).empty();
         next = rest.find('\n')) {
      ++line;
      rest.remove_prefix(next + 1);
    }
    rest = trim_start(rest);
  }
}

}  // namespace

bool is_heading_line(std::string_view line) {
  line = trim_white(line);
  std::size_t marks = 0;
  while (marks < line.size() && line[marks] == '#') ++marks;
  if (marks < 1 || marks > 6) return false;
  return marks == line.size() || line[marks] == ' ' || line[marks] == '\t';
}

std::vector<Block> blocks(std::string_view text) {
  std::vector<Block> out;
  Emitter emit(out);
  std::uint64_t line = 1;
  for (std::size_t at = 0;;) {
    const std::size_t cut = text.find("\n\n", at);
    const std::string_view piece =
        text.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at);
    const std::string_view rest = trim_white(piece);
    if (!rest.empty()) {
      // Line feeds trimmed off the front still count. For "\n\n\nAlpha" the first cut moves `line`
      // from 1 to 3, and the one line feed left before "Alpha" makes it 4.
      const auto lead = piece.substr(0, static_cast<std::size_t>(rest.data() - piece.data()));
      paragraph(rest, line + line_feeds(lead), emit);
    }
    if (cut == std::string_view::npos) break;
    // The two line feeds of the separator are not part of `piece`, hence the 2.
    line += line_feeds(piece) + 2;
    at = cut + 2;
  }
  return out;
}

}  // namespace parimonde::interpret

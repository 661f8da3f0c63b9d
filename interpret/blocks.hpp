// A read document's text cut into numbered blocks: paragraphs separated by an empty line,
// each heading line ("#" to "######" and a space, a tab or the end of the line) that opens
// a paragraph split off as a block of its own. Lines are counted by line feeds only, from
// 1; white space is Unicode White_Space, so a carriage return before a line feed is trimmed
// wherever white space is. A line of spaces does not separate paragraphs, and neither does
// "\r\n\r\n". Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parimonde::interpret {

struct Block {
  std::string id;    // "B" and the 1-based position, at least three digits: B001, B1000
  std::string text;  // trimmed at both ends; inner line breaks and spaces as written
  std::uint64_t line_start = 0;
  std::uint64_t line_end = 0;  // inclusive
  bool operator==(const Block&) const = default;
};

// The blocks of `text` in document order; none for a text of white space only.
std::vector<Block> blocks(std::string_view text);

// Whether `line`, trimmed, begins with one to six "#" followed by the end, a space or a tab.
bool is_heading_line(std::string_view line);

}  // namespace parimonde::interpret

// UTF-8 as the whole tree reads it. A well-formed character is one of Unicode's
// well-formed byte sequences: no overlong form, no surrogate, nothing above U+10FFFF.
// Bytes that are not are taken as the longest broken starts of a character (at least one
// byte each, Unicode's "maximal subparts"); a reader that replaces them puts one U+FFFD
// for each.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace parimonde::support {

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when not valid
  std::size_t size = 0;     // bytes taken, at least 1
  bool valid = false;
};

// The character starting at byte `i` (< s.size()).
Utf8Char decode_utf8(std::string_view s, std::size_t i);
bool valid_utf8(std::string_view s);
// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);
inline std::string lossy_text(const std::filesystem::path& path) {
  return lossy_text(std::string_view(path.native()));
}
// The UTF-8 bytes of a Unicode scalar value; anything else (a surrogate, a value above
// U+10FFFF) appends U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// What a sentence quotes of a text it was given: `s` itself up to kQuotedBytes bytes;
// otherwise its longest start of at most that many bytes that does not split a character,
// followed by "…".
inline constexpr std::size_t kQuotedBytes = 64;
std::string shortened(std::string_view s);

// What a sentence quotes of a path it was given: the whole path as text (U+FFFD for bytes
// that are not UTF-8) while the system could take it, which is where the user looks; one
// of PATH_MAX bytes or more names no file and is shortened as above.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace parimonde::support

/*
 * Cleans text by decoding it to code points, choosing a range of them and encoding that range
 * again. Limits therefore count characters rather than bytes, and a cut can't split a UTF-8
 * sequence. The public functions differ in how they narrow the range; valid_utf8 keeps all of it,
 * since the round trip alone repairs the bytes.
 */
#include "apps/desktop/updating/server_text.hpp"

#include <cstdint>
#include <vector>

#include <unicode/uchar.h>

#include "support/utf8.hpp"

namespace parimonde::desktop::updating {
namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    // The loop ends only because a size of at least 1 comes back, for invalid bytes too.
    const support::Utf8Char c = support::decode_utf8(text, i);
    out.push_back(c.code_point);
    i += c.size;
  }
  return out;
}

std::string utf8(const std::vector<char32_t>& points, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) support::append_utf8(out, points[i]);
  return out;
}

bool white(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// [from, to) without the white space at both ends.
std::pair<std::size_t, std::size_t> trimmed(const std::vector<char32_t>& p, std::size_t from,
                                            std::size_t to) {
  while (from < to && white(p[from])) ++from;
  while (to > from && white(p[to - 1])) --to;
  // For nothing but white space, from has reached to and the range is empty.
  return {from, to};
}

}  // namespace

std::string trimmed(std::string_view text) {
  auto points = code_points(text);
  auto [from, to] = trimmed(points, 0, points.size());
  return utf8(points, from, to);
}

std::string valid_utf8(std::string_view bytes) {
  auto points = code_points(bytes);
  return utf8(points, 0, points.size());
}

std::optional<std::string> bounded(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto points = code_points(*text);
  auto [from, to] = trimmed(points, 0, points.size());
  // Copied so that control characters can be changed; min keeps the cut within the trimmed range.
  std::vector<char32_t> kept(
      points.begin() + static_cast<std::ptrdiff_t>(from),
      points.begin() + static_cast<std::ptrdiff_t>(std::min(to, from + 200)));
  for (char32_t& c : kept)
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = U' ';
  // Blanking can leave new spaces at the ends: "\a" is not white space to the first trim, but
  // becomes a space and goes here.
  auto [a, b] = trimmed(kept, 0, kept.size());
  if (a == b) return std::nullopt;
  return utf8(kept, a, b);
}

std::string first_line(std::string_view body) {
  // Without a line feed, find gives npos and substr takes the whole body.
  std::string_view line = body.substr(0, body.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto points = code_points(line);
  auto [from, to] = trimmed(points, 0, points.size());
  if (to - from <= 120) return utf8(points, from, to);
  return utf8(points, from, from + 120) + "\u2026";
}

}  // namespace parimonde::desktop::updating

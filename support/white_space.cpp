/*
 * Finds Unicode white space in UTF-8 text to trim it, split it into words or tell whether it is
 * blank. Decoding is left to decode_utf8, and malformed bytes count as text throughout. Trimming
 * and splitting return views into the caller's text, which must outlive them; only joined_words
 * builds a new string.
 */
#include "support/white_space.hpp"

#include <unicode/uchar.h>

#include "support/utf8.hpp"

namespace parimonde::support {
namespace {

// The length of the white-space character at `at`, or 0 when there is none there.
std::size_t white_at(std::string_view text, std::size_t at) {
  const Utf8Char ch = decode_utf8(text, at);
  if (!ch.valid || !white_space(ch.code_point)) return 0;
  return ch.size;
}

// The start of the character that ends just before `end`.
std::size_t back_one(std::string_view text, std::size_t end) {
  // Needs end above 0. It steps back over at most three continuation bytes, so in malformed text
  // it may not land on a character's start; the caller checks that.
  std::size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

bool white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_end_white(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t at = back_one(text, end);
    // The character must fill the whole span: for E3 80 80 80 the span is 4 bytes but the white
    // space only 3, so the stray last byte stays as text.
    if (white_at(text, at) != end - at) break;
    end = at;
  }
  return text.substr(0, end);
}

std::string_view trim_start_white(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = white_at(text, start);
    if (n == 0) break;
    start += n;
  }
  return text.substr(start);
}

std::string_view trim_white(std::string_view text) {
  return trim_end_white(trim_start_white(text));
}

namespace {

// Hands each word to `take` in order until it answers false.
template <class Take>
void each_word(std::string_view text, Take take) {
  // npos means that no word is open.
  std::size_t i = 0, word = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t n = white_at(text, i);
    if (n > 0) {
      if (word != std::string_view::npos && !take(text.substr(word, i - word))) return;
      word = std::string_view::npos;
      i += n;
    } else {
      if (word == std::string_view::npos) word = i;
      // Single bytes suffice inside a word, because a continuation byte does not decode as white
      // space.
      ++i;
    }
  }
  if (word != std::string_view::npos) take(text.substr(word));
}

}  // namespace

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  each_word(text, [&](std::string_view w) {
    out.push_back(w);
    return true;
  });
  return out;
}

bool more_words_than(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  // With n = 2 the third word makes seen 3, which ends the walk and leaves the answer true.
  each_word(text, [&](std::string_view) { return ++seen <= n; });
  return seen > n;
}

std::string joined_words(std::string_view text) {
  std::string out;
  for (const std::string_view w : words(text)) {
    if (!out.empty()) out += ' ';
    out.append(w);
  }
  return out;
}

bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char ch = decode_utf8(text, i);
    const auto c = static_cast<UChar32>(ch.code_point);
    if (!ch.valid || !(u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR)) return false;
    i += ch.size;
  }
  return true;
}

}  // namespace parimonde::support

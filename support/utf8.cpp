/*
 * Reads, checks, repairs, writes and shortens UTF-8. The functions that read text step through it
 * by the size decode_utf8 returns, which is at least 1 even for broken bytes, so their loops
 * always move forward. A broken sequence comes back as U+FFFD with valid false, and the caller
 * decides whether to stop, replace it or step over it.
 */
#include "support/utf8.hpp"

#include <climits>

namespace parimonde::support {

Utf8Char decode_utf8(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1, true};
  std::size_t len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  }
  // No length was set for a lone continuation byte, for C0 and C1 (which could only begin overlong
  // forms) or for F5 and above.
  if (len == 0) return {0xFFFD, 1, false};
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {0xFFFD, k, false};
    const auto cc = static_cast<unsigned char>(s[i + k]);
    // The offending byte is not consumed, as it may begin a character: E2 82 41 gives a broken
    // sequence of 2 bytes, then "A".
    if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) return {0xFFFD, k, false};
    cp = (cp << 6) | (cc & 0x3F);
  }
  return {cp, len, true};
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decode_utf8(s, i);
    if (!ch.valid) return false;
    i += ch.size;
  }
  return true;
}

std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char ch = decode_utf8(bytes, i);
    if (ch.valid) {
      out.append(bytes.substr(i, ch.size));
    } else {
      // One broken byte becomes three, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
    }
    i += ch.size;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string quoted_path(const std::filesystem::path& path) {
  const std::string text = lossy_text(path);
  // The native bytes are measured, not the text, which replacements may have lengthened.
  return path.native().size() < PATH_MAX ? text : shortened(text);
}

std::string shortened(std::string_view s) {
  if (s.size() <= kQuotedBytes) return std::string(s);
  std::size_t end = 0;
  while (end < s.size()) {
    const std::size_t next = end + decode_utf8(s, end).size;
    // With "x" and then two-byte characters, end stops at 63, since the next step would reach 65.
    // The ellipsis comes on top of the limit.
    if (next > kQuotedBytes) break;
    end = next;
  }
  return std::string(s.substr(0, end)) + "…";
}

}  // namespace parimonde::support

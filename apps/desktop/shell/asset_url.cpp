/*
 * Turns a local path into an address of the file channel and back. An absolute path without NUL
 * bytes survives the round trip unchanged. The way back is stricter than the way out: encoding
 * accepts any bytes, while decoding gives none for what it cannot accept.
 */
#include "apps/desktop/shell/asset_url.hpp"

#include "support/hex.hpp"

namespace parimonde::desktop::shell {
namespace {

constexpr std::string_view kPrefix = "asset://localhost/";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
         c == ')';
}

}  // namespace

std::string asset_url(std::string_view path) { return std::string(kPrefix) + encoded_path(path); }

std::string encoded_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that both halves index the table from 0 to 15: 0xC3 becomes
  // "%C3". "/a b" becomes "%2Fa%20b".
  for (unsigned char c : path) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> asset_path(std::string_view url) {
  if (url.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return decoded_path(url.substr(kPrefix.size()));
}

std::optional<std::string> decoded_path(std::string_view url) {
  // Cut before decoding, so that a "?" or "#" in a file name, written as %3F or %23, stays part of
  // the path.
  url = url.substr(0, url.find_first_of("?#"));
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (c == '%') {
      if (i + 2 >= url.size()) return std::nullopt;
      int hi = support::hex_digit(url[i + 1]), lo = support::hex_digit(url[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Checked after decoding, which catches "%00" as well as a raw NUL.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  if (out.empty() || out.front() != '/') return std::nullopt;
  return out;
}

}  // namespace parimonde::desktop::shell

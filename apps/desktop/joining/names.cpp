/*
 * Turns the name a host gives its file into one file name for the session folder, and judges by
 * extension whether the file counts as able to run programs. safe_file_name cleans the name,
 * bounds its length and falls back to "file" when the result is unusable; placed_name puts the
 * key's digest in front. runs_programs starts from the same cleaning, and compares the last
 * extension with kOpenableExtensions.
 */
#include "apps/desktop/joining/names.hpp"

#include <algorithm>
#include <span>

#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::joining {
namespace {

constexpr std::size_t kLongestKeptExtension = 32;  // with its full stop

std::string_view last_part(std::string_view name) {
  // Both separators count on every platform, and a name that ends in one gives an empty part.
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void drop_trailing_stops_and_spaces(std::string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// The start of `s` of at most `limit` bytes that ends on a character boundary.
std::string_view whole_characters(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // A UTF-8 continuation byte has the form 10xxxxxx, so the cut steps back to the first byte of
  // the character it would split.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

std::string bounded(std::string name) {
  if (name.size() <= kSafeNameLimit) return name;
  const auto dot = name.rfind('.');
  std::string extension;
  // A 300-byte ASCII name ending in ".pdf" keeps those 4 bytes and the first 218 of the rest, 222
  // in all.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestKeptExtension)
    extension = name.substr(dot);
  std::string out(whole_characters(std::string_view(name).substr(0, name.size() - extension.size()),
                                   kSafeNameLimit - extension.size()));
  if (extension.empty()) drop_trailing_stops_and_spaces(out);
  return out + extension;
}

bool reserved_device(std::string_view name) {
  // Only the part before the first full stop counts: "nul .txt" gives the stem "NUL".
  std::string stem(name.substr(0, std::min(name.find('.'), name.size())));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

bool holds_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const support::Utf8Char c = support::decode_utf8(name, i);
    // Tested on decoded characters, because the bytes 0x80 to 0x9F also occur inside ordinary
    // multi-byte ones.
    if (c.valid && (c.code_point <= 0x1F || (c.code_point >= 0x7F && c.code_point <= 0x9F)))
      return true;
    i += c.size;
  }
  return false;
}

// Steps 1 to 3: the last part, without trailing full stops and spaces, its reserved
// punctuation replaced; not yet bounded nor checked.
std::string cleaned(std::string_view name) {
  std::string out(last_part(name));
  // This empties a part of "..", which then ends as "file" and cannot lead out of the folder.
  drop_trailing_stops_and_spaces(out);
  for (char& c : out)
    if (std::string_view("\"*:<>?|").find(c) != std::string_view::npos) c = '_';
  return out;
}

bool unusable(std::string_view name) {
  return name.empty() || reserved_device(name) || holds_control_character(name);
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::string out = bounded(cleaned(name));
  return unusable(out) ? std::string("file") : out;
}

bool runs_programs(std::string_view called) {
  // Judged on the whole name, so cutting a long one never drops the extension that counts.
  std::string name = cleaned(called);
  if (unusable(name)) return false;  // placed as "file", which has no extension
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), extension) ==
         kOpenableExtensions.end();
}

std::string placed_name(std::string_view key, std::string_view called) {
  const auto digest = support::sha256_hex(
      std::span(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  return digest.substr(0, 32) + "-" + safe_file_name(called);
}

}  // namespace parimonde::desktop::joining

#include "ingest/opened.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ingest/path_names.hpp"

namespace parimonde::ingest {

Opened Opened::refused(std::string_view sentence) {
  Opened o;
  o.refusal = std::string(sentence);
  return o;
}

std::size_t word_count(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::size_t words = 0;
  bool in_word = false;
  for (std::int64_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool Opened::worth_reading(std::string_view text) { return word_count(text) > 19; }

std::optional<std::string> lowered_extension(const std::filesystem::path& path) {
  const auto name = last_name(path.native());
  if (!name) return std::nullopt;
  const auto ext = split_name(*name).extension;
  if (!ext || !valid_utf8(*ext)) return std::nullopt;
  std::string lowered(*ext);
  std::ranges::transform(lowered, lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lowered;
}

bool recognisable_picture(const std::filesystem::path& path) {
  static constexpr std::string_view kTaken[] = {"png", "jpg", "jpeg", "bmp",
                                                "gif", "tif", "tiff", "webp"};
  const auto ext = lowered_extension(path);
  return ext && std::ranges::find(kTaken, *ext) != std::end(kTaken);
}

}  // namespace parimonde::ingest

/*
 * Builds refusals and judges text and file names for the document readers. The picture test goes
 * through lowered_extension, so letter case does not matter and a name without a usable extension
 * is never taken.
 */
#include "ingest/opened.hpp"

#include <algorithm>

#include "ingest/path_names.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {

Opened Opened::refused(std::string_view sentence) {
  Opened o;
  o.refusal = std::string(sentence);
  return o;
}

// The limit is exclusive: 19 words give false, 20 give true.
bool Opened::worth_reading(std::string_view text) { return support::more_words_than(text, 19); }

std::optional<std::string> lowered_extension(const std::filesystem::path& path) {
  const auto name = last_name(path.native());
  if (!name) return std::nullopt;
  const auto ext = split_name(*name).extension;
  if (!ext || !support::valid_utf8(*ext)) return std::nullopt;
  std::string lowered(*ext);
  // Only the bytes A to Z change, so multi-byte UTF-8 characters stay whole and the locale plays
  // no part: "JPG" becomes "jpg".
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

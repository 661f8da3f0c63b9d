/*
 * Tries fixed signatures in turn and answers with a string literal, so the result stays valid
 * after the bytes it was judged from are gone.
 */
#include "ingest/pictures/picture_kind.hpp"

namespace parimonde::ingest {

std::optional<std::string_view> kind_of(std::string_view b) {
  using namespace std::string_view_literals;
  if (b.starts_with("GIF8"sv)) return "gif";
  if (b.starts_with("\x89PNG"sv)) return "png";
  if (b.starts_with("\xFF\xD8\xFF"sv)) return "jpeg";
  if (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return "webp";
  if (b.starts_with("BM"sv)) return "bmp";
  return std::nullopt;
}

}  // namespace parimonde::ingest

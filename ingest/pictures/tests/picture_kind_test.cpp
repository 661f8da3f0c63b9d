/*
 * Checks that kind_of names a picture format from leading bytes alone, with shortened and foreign
 * signatures that must give nothing. The sv literals carry their own length, so the zero bytes
 * inside the RIFF and EMF cases count instead of ending the string.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingest/pictures/picture_kind.hpp"

namespace parimonde::ingest {
namespace {

TEST(PictureKind, FromTheFirstBytes) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> kind;
  };
  const Case cases[] = {
      {"GIF89a..."sv, "gif"},
      {"GIF8"sv, "gif"},
      {"GIF"sv, std::nullopt},
      {"\x89PNG\r\n\x1a\n"sv, "png"},
      {"\x89PN"sv, std::nullopt},
      {"\xFF\xD8\xFF\xE0"sv, "jpeg"},
      {"\xFF\xD8"sv, std::nullopt},
      {"RIFF\0\0\0\0WEBPVP8 "sv, "webp"},
      {"RIFF\0\0\0\0WEBP"sv, "webp"},
      {"RIFF\0\0\0\0WEB"sv, std::nullopt},  // eleven bytes
      {"RIFF\0\0\0\0WAVEfmt "sv, std::nullopt},
      {"BM"sv, "bmp"},
      {"\x01\0\0\0 EMF"sv, std::nullopt},
      {"%PDF-1.7"sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(c.bytes), c.kind) << c.bytes;
}

}  // namespace
}  // namespace parimonde::ingest

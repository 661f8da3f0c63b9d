// For tests: a minimal DNG of 32 x 32 uncompressed 16-bit Bayer samples that carries the
// given JPEG bytes as its preview (the first IFD, with the raw image in a sub-IFD).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace parimonde::desktop::commands::testing {

inline std::string minimal_dng(const std::string& jpeg) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;  // value or offset, filled in below
    std::string data;            // out-of-line data, when more than four bytes
  };
  auto le16 = [](std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  auto le32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  constexpr std::uint16_t kShort = 3, kLong = 4, kAscii = 2, kByte = 1;
  const std::string raw(32 * 32 * 2, '\x10');
  std::string out = "II*";
  out += '\0';
  le32(out, 8);
  // Layout: header, IFD0, raw IFD, out-of-line data, JPEG, raw samples.
  auto ifd_size = [](std::size_t n) { return 2 + 12 * n + 4; };
  std::vector<Entry> ifd0 = {
      {254, kLong, 1, 1, ""},
      {256, kLong, 1, 16, ""},
      {257, kLong, 1, 16, ""},
      {258, kShort, 3, 0, std::string("\x08\0\x08\0\x08\0", 6)},
      {259, kShort, 1, 7, ""},
      {262, kShort, 1, 6, ""},
      {271, kAscii, 6, 0, std::string("Canon\0", 6)},
      {272, kAscii, 8, 0, std::string("EOS Test", 8)},
      {273, kLong, 1, 0, ""},
      {277, kShort, 1, 3, ""},
      {278, kLong, 1, 16, ""},
      {279, kLong, 1, static_cast<std::uint32_t>(jpeg.size()), ""},
      {330, kLong, 1, 0, ""},
      {50706, kByte, 4, 0x00000401, ""},
      {50708, kAscii, 9, 0, std::string("Test DNG\0", 9)},
  };
  std::vector<Entry> ifd1 = {
      {254, kLong, 1, 0, ""},
      {256, kLong, 1, 32, ""},
      {257, kLong, 1, 32, ""},
      {258, kShort, 1, 16, ""},
      {259, kShort, 1, 1, ""},
      {262, kShort, 1, 32803, ""},
      {273, kLong, 1, 0, ""},
      {277, kShort, 1, 1, ""},
      {278, kLong, 1, 32, ""},
      {279, kLong, 1, static_cast<std::uint32_t>(raw.size()), ""},
      {33421, kShort, 2, 0x00020002, ""},
      {33422, kByte, 4, 0x02010100, ""},
  };
  const std::uint32_t ifd0_at = 8;
  const std::uint32_t ifd1_at = ifd0_at + ifd_size(ifd0.size());
  std::uint32_t data_at = ifd1_at + ifd_size(ifd1.size());
  std::string extra;
  for (auto* list : {&ifd0, &ifd1})
    for (Entry& e : *list)
      if (!e.data.empty()) {
        e.value = data_at + static_cast<std::uint32_t>(extra.size());
        extra += e.data;
        if (extra.size() % 2) extra += '\0';
      }
  const std::uint32_t jpeg_at = data_at + static_cast<std::uint32_t>(extra.size());
  const std::uint32_t raw_at = jpeg_at + static_cast<std::uint32_t>(jpeg.size() + jpeg.size() % 2);
  for (Entry& e : ifd0) {
    if (e.tag == 273) e.value = jpeg_at;
    if (e.tag == 330) e.value = ifd1_at;
  }
  for (Entry& e : ifd1)
    if (e.tag == 273) e.value = raw_at;
  auto write_ifd = [&](const std::vector<Entry>& list) {
    le16(out, static_cast<std::uint16_t>(list.size()));
    for (const Entry& e : list) {
      le16(out, e.tag);
      le16(out, e.type);
      le32(out, e.count);
      if (e.type == kShort && e.count == 1 && e.data.empty()) {
        le16(out, static_cast<std::uint16_t>(e.value));
        le16(out, 0);
      } else {
        le32(out, e.value);
      }
    }
    le32(out, 0);
  };
  write_ifd(ifd0);
  write_ifd(ifd1);
  out += extra;
  out += jpeg;
  if (jpeg.size() % 2) out += '\0';
  out += raw;
  return out;
}

}  // namespace parimonde::desktop::commands::testing

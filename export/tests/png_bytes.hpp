// PNG files written byte by byte for the picture tests: a header claiming any size, and a
// small colour ramp whose pixels are stored without compression, so that its bytes depend
// on no encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parimonde::exporting::testing {

inline std::string big_endian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xff),
          static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)};
}

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffff;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
  }
  return ~crc;
}

inline std::string chunk(const std::string& type, const std::string& data) {
  return big_endian(static_cast<std::uint32_t>(data.size())) + type + data +
         big_endian(crc32(type + data));
}

inline std::string ihdr(std::uint32_t width, std::uint32_t height, char colour_type) {
  return chunk(
      "IHDR", big_endian(width) + big_endian(height) + '\x08' + colour_type + std::string(3, '\0'));
}

// Only the header: a picture of width × height with no pixels behind it.
inline std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + ihdr(width, height, 6) + chunk("IEND", "");
}

// An RGB ramp of at most 64 KiB of pixels.
inline std::string png_ramp(std::uint32_t width, std::uint32_t height) {
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (std::uint32_t x = 0; x < width; ++x)
      raw += {static_cast<char>(x * 40), static_cast<char>(y * 40), static_cast<char>(0x80)};
  }
  std::uint32_t a = 1, b = 0;  // Adler-32
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const auto n = static_cast<std::uint16_t>(raw.size());
  std::string z = "\x78\x01\x01";  // one final stored block
  z += {static_cast<char>(n & 0xff), static_cast<char>(n >> 8), static_cast<char>(~n & 0xff),
        static_cast<char>(~n >> 8 & 0xff)};
  z += raw + big_endian(b << 16 | a);
  return std::string("\x89PNG\r\n\x1a\n", 8) + ihdr(width, height, 2) + chunk("IDAT", z) +
         chunk("IEND", "");
}

}  // namespace parimonde::exporting::testing

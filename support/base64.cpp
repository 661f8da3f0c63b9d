#include "support/base64.hpp"

#include <sodium.h>

namespace parimonde::support::base64 {

std::size_t encoded_length(std::size_t bytes) {
  // Counts the encoder's terminating NUL.
  return sodium_base64_encoded_len(bytes, sodium_base64_VARIANT_ORIGINAL) - 1;
}

void encode_into(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  const std::size_t len = encoded_length(bytes.size()) + 1;
  out.resize(start + len);  // the encoder writes a terminating NUL, counted in `len`
  sodium_bin2base64(out.data() + start, len, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(start + len - 1);
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  encode_into(out, bytes);
  return out;
}

std::optional<std::size_t> decode_to(std::string_view text, std::span<std::uint8_t> out) {
  std::size_t written = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  return written;
}

bool decode_into(std::string_view text, std::string& out) {
  bool decoded = false;
  // The decoder fills the room itself, so it is not zeroed first.
  out.resize_and_overwrite(text.size() / 4 * 3 + 3, [&](char* room, std::size_t size) {
    const auto written = decode_to(text, std::span(reinterpret_cast<std::uint8_t*>(room), size));
    decoded = written.has_value();
    return written.value_or(0);
  });
  return decoded;
}

}  // namespace parimonde::support::base64

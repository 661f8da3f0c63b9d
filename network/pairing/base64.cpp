#include "network/pairing/base64.hpp"

#include <sodium.h>

#include "support/base64.hpp"

namespace parimonde::network::pairing {
namespace {

NetworkError not_base64() { return NetworkError::unexpected(std::string(kNotBase64)); }

}  // namespace

void encode_into(std::string& out, std::span<const std::uint8_t> bytes) {
  support::base64::encode_into(out, bytes);
}

std::string encode(std::span<const std::uint8_t> bytes) { return support::base64::encode(bytes); }

Result<void> decode_into(std::string_view text, std::string& out) {
  if (!support::base64::decode_into(text, out)) return std::unexpected(not_base64());
  return {};
}

Result<std::string> decode(std::string_view text) {
  std::string out;
  TRY(decode_into(text, out));
  return out;
}

Result<Key> fixed(std::string_view text) {
  // A text of up to 48 characters decodes on the stack; a longer one cannot be 32 bytes
  // but must still be told apart from one that is not base64 at all.
  std::uint8_t buffer[36];  // what 48 characters can hold
  if (text.size() > 48) {
    auto whole = TRY(decode(text));
    sodium_memzero(whole.data(), whole.size());
    return std::unexpected(NetworkError::unexpected(std::string(kNotThirtyTwo)));
  }
  const auto written = support::base64::decode_to(text, buffer);
  if (!written) return std::unexpected(not_base64());
  if (*written != Key::size()) {
    sodium_memzero(buffer, sizeof buffer);
    return std::unexpected(NetworkError::unexpected(std::string(kNotThirtyTwo)));
  }
  Key out(std::span<const std::uint8_t, 32>(buffer, 32));
  sodium_memzero(buffer, sizeof buffer);
  return out;
}

}  // namespace parimonde::network::pairing

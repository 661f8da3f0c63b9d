#include "network/pairing/base64.hpp"

#include <sodium.h>

namespace parimonde::network::pairing {
namespace {

NetworkError not_base64() { return NetworkError::unexpected(std::string(kNotBase64)); }

}  // namespace

void encode_into(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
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

Result<void> decode_into(std::string_view text, std::string& out) {
  out.resize(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &written, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    out.clear();
    return std::unexpected(not_base64());
  }
  out.resize(written);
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
  unsigned char buffer[36];  // what 48 characters can hold
  std::size_t written = 0;
  if (text.size() > 48) {
    auto whole = TRY(decode(text));
    sodium_memzero(whole.data(), whole.size());
    return std::unexpected(NetworkError::unexpected(std::string(kNotThirtyTwo)));
  }
  if (sodium_base642bin(buffer, sizeof buffer, text.data(), text.size(), nullptr, &written,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(not_base64());
  if (written != Key::size()) {
    sodium_memzero(buffer, sizeof buffer);
    return std::unexpected(NetworkError::unexpected(std::string(kNotThirtyTwo)));
  }
  Key out(std::span<const std::uint8_t, 32>(buffer, 32));
  sodium_memzero(buffer, sizeof buffer);
  return out;
}

}  // namespace parimonde::network::pairing

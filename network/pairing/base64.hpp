// Bytes as text in every message of the network layer: the canonical base64 of
// support/base64.hpp, its refusals as the layer's errors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "network/error.hpp"
#include "network/pairing/secret.hpp"

namespace parimonde::network::pairing {

inline constexpr std::string_view kNotBase64 = "that is not base64";
inline constexpr std::string_view kNotThirtyTwo = "that is not thirty-two bytes";

std::string encode(std::span<const std::uint8_t> bytes);
// Appends the text of `bytes` to `out`, for callers that build a larger text around it.
void encode_into(std::string& out, std::span<const std::uint8_t> bytes);
// The bytes, or kNotBase64 (an unexpected answer).
Result<std::string> decode(std::string_view text);
// Decodes into `out` (its old content dropped, its room kept), so a caller can reuse one
// buffer for a large body.
Result<void> decode_into(std::string_view text, std::string& out);
// Exactly 32 bytes: kNotBase64, or kNotThirtyTwo for any other length.
Result<Key> fixed(std::string_view text);

}  // namespace parimonde::network::pairing

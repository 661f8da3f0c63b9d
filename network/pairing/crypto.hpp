// The hashing and key-derivation primitives of the handshake and the channel: SHA-256,
// HMAC-SHA256, HKDF-SHA256 (RFC 5869, extract and expand), and X25519 (RFC 7748) that
// refuses an all-zero agreement.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "network/error.hpp"
#include "network/pairing/secret.hpp"

namespace parimonde::network::pairing {

using Bytes = std::span<const std::uint8_t>;

inline Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// SHA-256 of the parts' concatenation, no lengths in between.
Key sha256(std::initializer_list<Bytes> parts);
Key hmac_sha256(Bytes key, std::initializer_list<Bytes> parts);
// HKDF-Extract: the pseudorandom key of `ikm` under `salt` (an empty salt is the same as 32
// zero bytes).
Key hkdf_extract(Bytes salt, Bytes ikm);
// HKDF-Expand into `out`, at most 255 × 32 bytes.
void hkdf_expand(const Key& prk, Bytes info, std::span<std::uint8_t> out);
// Extract, then expand to 32 bytes.
Key hkdf(Bytes salt, Bytes ikm, Bytes info);

inline constexpr std::string_view kContributesNothing =
    "that public key contributes nothing to an exchange";
// X25519 of a secret scalar and the other side's public key; a public key of small order
// gives the all-zero value, refused with kContributesNothing (an unexpected answer).
Result<Key> x25519(const Key& scalar, const Key& public_key);
// The public key of a secret scalar.
Key x25519_base(const Key& scalar);

}  // namespace parimonde::network::pairing

// XChaCha20-Poly1305 (the IETF form, no associated data) over a plaintext given in parts,
// sealed straight into one output without first gathering the parts: the numbered
// framing goes around a message without a copy of the message. The result is byte for
// byte crypto_aead_xchacha20poly1305_ietf_encrypt of the parts' concatenation, and is
// opened by its decrypt.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "network/pairing/secret.hpp"

namespace parimonde::network::pairing::aead {

inline constexpr std::size_t kTag = 16;
inline constexpr std::size_t kNonce = 24;

// Writes the ciphertext of the parts and then the tag into `out`, which holds exactly
// their total length plus kTag.
void seal(std::span<std::uint8_t> out, std::initializer_list<std::span<const std::uint8_t>> parts,
          std::span<const std::uint8_t, kNonce> nonce, const Key& key);

// Checks the tag of `body` (ciphertext and tag) and decrypts it in place; false, with
// nothing decrypted, when the tag is wrong.
bool open(std::span<std::uint8_t> body, std::span<const std::uint8_t, kNonce> nonce,
          const Key& key);

}  // namespace parimonde::network::pairing::aead

// XChaCha20-Poly1305 (the IETF form, no associated data) over a plaintext given in parts,
// sealed straight into one output without first gathering the parts: the numbered
// framing goes around a message without a copy of the message. The result is byte for
// byte crypto_aead_xchacha20poly1305_ietf_encrypt of the parts' concatenation, and is
// opened by its decrypt.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include <sodium.h>

#include "network/pairing/secret.hpp"

namespace parimonde::network::pairing::aead {

inline constexpr std::size_t kTag = 16;
inline constexpr std::size_t kNonce = 24;

// Writes the ciphertext of the parts and then the tag into `out`, which holds exactly
// their total length plus kTag.
void seal(std::span<std::uint8_t> out, std::initializer_list<std::span<const std::uint8_t>> parts,
          std::span<const std::uint8_t, kNonce> nonce, const Key& key);

// The same sealing fed piece by piece, for a plaintext too large to hold beside its
// ciphertext: each piece's ciphertext as it comes, then the tag over them all. Pieces may
// have any lengths; the result is byte for byte that of `seal` over their concatenation.
class Sealing {
 public:
  Sealing(std::span<const std::uint8_t, kNonce> nonce, const Key& key);
  ~Sealing();
  Sealing(const Sealing&) = delete;
  Sealing& operator=(const Sealing&) = delete;

  // The ciphertext of the next `n` bytes of plaintext from `in` into `out` (which may be
  // `in` itself).
  void seal(std::uint8_t* out, const std::uint8_t* in, std::size_t n);
  // The tag over everything sealed so far; the sealing is over.
  std::array<std::uint8_t, kTag> finish();

 private:
  std::uint8_t subkey_[crypto_core_hchacha20_OUTPUTBYTES];
  std::uint8_t nonce_[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
  std::uint64_t position_ = 0;  // bytes of keystream used, after the first block
  crypto_onetimeauth_poly1305_state mac_;
};

// Checks the tag of `body` (ciphertext and tag) and decrypts it in place; false, with
// nothing decrypted, when the tag is wrong.
bool open(std::span<std::uint8_t> body, std::span<const std::uint8_t, kNonce> nonce,
          const Key& key);

}  // namespace parimonde::network::pairing::aead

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

// The keystream and the authenticator of one message, kept across pieces of any length.
class Running {
 public:
  Running(std::span<const std::uint8_t, kNonce> nonce, const Key& key);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 protected:
  // The next `n` bytes of `in` XORed with the keystream into `out` (which may be `in`).
  void cipher(std::uint8_t* out, const std::uint8_t* in, std::size_t n);
  void authenticate(const std::uint8_t* ciphertext, std::size_t n);
  // The tag over every byte authenticated.
  std::array<std::uint8_t, kTag> tag();

 private:
  std::uint8_t subkey_[crypto_core_hchacha20_OUTPUTBYTES];
  std::uint8_t nonce_[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
  std::uint64_t position_ = 0;  // bytes of keystream used, after the first block
  std::uint64_t authenticated_ = 0;
  crypto_onetimeauth_poly1305_state mac_;
};

// The same sealing fed piece by piece, for a plaintext too large to hold beside its
// ciphertext: each piece's ciphertext as it comes, then the tag over them all. Pieces may
// have any lengths; the result is byte for byte that of `seal` over their concatenation.
class Sealing : Running {
 public:
  using Running::Running;

  // The ciphertext of the next `n` bytes of plaintext from `in` into `out` (which may be
  // `in` itself).
  void seal(std::uint8_t* out, const std::uint8_t* in, std::size_t n);
  // The tag over everything sealed so far; the sealing is over.
  std::array<std::uint8_t, kTag> finish();
};

// `open` fed piece by piece, for a body opened as it arrives. The plaintext of a piece is
// written at once but proves nothing until `finish` has checked the tag: nothing of it may
// be handed on before.
class Opening : Running {
 public:
  using Running::Running;

  // The plaintext of the next `n` bytes of ciphertext from `in` into `out` (which may be
  // `in` itself).
  void open(std::uint8_t* out, const std::uint8_t* in, std::size_t n);
  // Whether `tag` is the tag over everything opened so far; the opening is over.
  bool finish(std::span<const std::uint8_t, kTag> tag);
};

// Checks the tag of `body` (ciphertext and tag) and decrypts it in place; false, with
// nothing decrypted, when the tag is wrong.
bool open(std::span<std::uint8_t> body, std::span<const std::uint8_t, kNonce> nonce,
          const Key& key);

}  // namespace parimonde::network::pairing::aead

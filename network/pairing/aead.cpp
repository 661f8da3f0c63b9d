/*
 * Seals and opens messages with XChaCha20-Poly1305, whole or in pieces. Running holds the state
 * both directions share: the keystream position and the Poly1305 state. Sealing encrypts and then
 * authenticates, Opening authenticates and then decrypts, and both end in tag(), which finalises
 * the authenticator and so may be called once, after the last piece. The one-shot seal goes
 * through Sealing, while the one-shot open hands the body to libsodium.
 */
#include "network/pairing/aead.hpp"

#include <algorithm>
#include <cstring>

#include <sodium.h>

namespace parimonde::network::pairing::aead {
namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTag);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonce);

constexpr std::size_t kBlock = 64;

// libsodium picks its fastest ChaCha20 and Poly1305 code for this processor in sodium_init;
// until then it runs its portable code. Once, before the first seal or open.
void ready() { [[maybe_unused]] static const int initialised = sodium_init(); }

void little_endian(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

Running::Running(std::span<const std::uint8_t, kNonce> nonce, const Key& key) {
  ready();
  crypto_core_hchacha20(subkey_, nonce.data(), key.data(), nullptr);
  // HChaCha20 has used the first 16 nonce bytes for the subkey; the last 8 go behind four zero
  // bytes to make the 12-byte nonce of the IETF cipher.
  std::memcpy(nonce_ + 4, nonce.data() + crypto_core_hchacha20_INPUTBYTES, 8);
  // Poly1305 under the first keystream block; the message's keystream starts at block 1.
  std::uint8_t block0[kBlock] = {};
  crypto_stream_chacha20_ietf(block0, sizeof block0, nonce_, subkey_);
  crypto_onetimeauth_poly1305_init(&mac_, block0);
  sodium_memzero(block0, sizeof block0);
}

Running::~Running() {
  sodium_memzero(&mac_, sizeof mac_);
  sodium_memzero(subkey_, sizeof subkey_);
}

// With position_ 70 and n 100, into is 6 and the block number 2: 58 bytes finish that block,
// position_ becomes 128, and the other 42 start at block 3.
void Running::cipher(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  // A piece that starts inside a block takes the rest of that block's keystream first.
  if (const std::size_t into = position_ % kBlock; into != 0 && n > 0) {
    std::uint8_t block[kBlock] = {};
    // XORing a zero block leaves the bare keystream, from which the bytes already used are
    // skipped.
    crypto_stream_chacha20_ietf_xor_ic(block, block, kBlock, nonce_,
                                       static_cast<std::uint32_t>(1 + position_ / kBlock),
                                       subkey_);
    const std::size_t k = std::min(n, kBlock - into);
    for (std::size_t i = 0; i < k; ++i) out[i] = in[i] ^ block[into + i];
    sodium_memzero(block, sizeof block);
    out += k, in += k, n -= k, position_ += k;
  }
  // Any bytes left start on a block boundary, which the call needs, since it can only begin at a
  // whole block.
  if (n > 0) {
    crypto_stream_chacha20_ietf_xor_ic(out, in, n, nonce_,
                                       static_cast<std::uint32_t>(1 + position_ / kBlock),
                                       subkey_);
    position_ += n;
  }
}

void Running::authenticate(const std::uint8_t* ciphertext, std::size_t n) {
  crypto_onetimeauth_poly1305_update(&mac_, ciphertext, n);
  authenticated_ += n;
}

std::array<std::uint8_t, kTag> Running::tag() {
  // The ciphertext padded to 16 bytes, then the lengths (no associated data).
  static const std::uint8_t kZeros[16] = {};
  // After 20 bytes this adds 12 zeros; after 32 the outer remainder turns 16 into none.
  crypto_onetimeauth_poly1305_update(&mac_, kZeros, (16 - authenticated_ % 16) % 16);
  std::uint8_t lengths[16];
  little_endian(lengths, 0);
  little_endian(lengths + 8, authenticated_);
  crypto_onetimeauth_poly1305_update(&mac_, lengths, sizeof lengths);
  std::array<std::uint8_t, kTag> tag{};
  crypto_onetimeauth_poly1305_final(&mac_, tag.data());
  return tag;
}

void Sealing::seal(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  cipher(out, in, n);
  // Authenticates `out`, since the tag covers ciphertext and `in` may just have been overwritten.
  authenticate(out, n);
}

std::array<std::uint8_t, kTag> Sealing::finish() { return tag(); }

void Opening::open(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  authenticate(in, n);  // before `out` may overwrite it
  cipher(out, in, n);
}

bool Opening::finish(std::span<const std::uint8_t, kTag> given) {
  const auto expected = tag();
  // Compares in constant time, so the timing does not tell how many bytes matched.
  return crypto_verify_16(expected.data(), given.data()) == 0;
}

void seal(std::span<std::uint8_t> out, std::initializer_list<std::span<const std::uint8_t>> parts,
          std::span<const std::uint8_t, kNonce> nonce, const Key& key) {
  Sealing sealing(nonce, key);
  std::size_t length = 0;
  for (const auto part : parts) {
    sealing.seal(out.data() + length, part.data(), part.size());
    length += part.size();
  }
  const auto tag = sealing.finish();
  std::memcpy(out.data() + length, tag.data(), tag.size());
}

bool open(std::span<std::uint8_t> body, std::span<const std::uint8_t, kNonce> nonce,
          const Key& key) {
  ready();
  // Too short to hold a tag; exactly kTag bytes is an empty message and goes on to the check.
  if (body.size() < kTag) return false;
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(body.data(), &written, nullptr, body.data(),
                                                    body.size(), nullptr, 0, nonce.data(),
                                                    key.data()) == 0;
}

}  // namespace parimonde::network::pairing::aead

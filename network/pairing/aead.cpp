#include "network/pairing/aead.hpp"

#include <cstring>

#include <sodium.h>

namespace parimonde::network::pairing::aead {
namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTag);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonce);

constexpr std::size_t kBlock = 64;

// The ChaCha20 (IETF) keystream under one subkey and nonce, applied at any byte position:
// a part that starts inside a block takes the rest of that block's keystream first.
struct Stream {
  const std::uint8_t* key;
  std::uint8_t nonce[crypto_stream_chacha20_ietf_NONCEBYTES];
  std::uint64_t position = 0;  // bytes of keystream used, after the first block

  void xor_into(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
    if (const std::size_t into = position % kBlock; into != 0 && n > 0) {
      std::uint8_t block[kBlock] = {};
      crypto_stream_chacha20_ietf_xor_ic(block, block, kBlock, nonce,
                                         static_cast<std::uint32_t>(1 + position / kBlock), key);
      const std::size_t k = std::min(n, kBlock - into);
      for (std::size_t i = 0; i < k; ++i) out[i] = in[i] ^ block[into + i];
      sodium_memzero(block, sizeof block);
      out += k, in += k, n -= k, position += k;
    }
    if (n == 0) return;
    crypto_stream_chacha20_ietf_xor_ic(out, in, n, nonce,
                                       static_cast<std::uint32_t>(1 + position / kBlock), key);
    position += n;
  }
};

// libsodium picks its fastest ChaCha20 and Poly1305 code for this processor in sodium_init;
// until then it runs its portable code. Once, before the first seal or open.
void ready() { [[maybe_unused]] static const int initialised = sodium_init(); }

void little_endian(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void seal(std::span<std::uint8_t> out, std::initializer_list<std::span<const std::uint8_t>> parts,
          std::span<const std::uint8_t, kNonce> nonce, const Key& key) {
  ready();
  std::uint8_t subkey[crypto_core_hchacha20_OUTPUTBYTES];
  crypto_core_hchacha20(subkey, nonce.data(), key.data(), nullptr);
  Stream stream{subkey, {}};
  std::memcpy(stream.nonce + 4, nonce.data() + crypto_core_hchacha20_INPUTBYTES, 8);

  std::size_t length = 0;
  for (const auto part : parts) {
    stream.xor_into(out.data() + length, part.data(), part.size());
    length += part.size();
  }

  // Poly1305 under the first keystream block, over the ciphertext padded to 16 bytes and
  // the lengths (no associated data).
  std::uint8_t block0[kBlock] = {};
  crypto_stream_chacha20_ietf(block0, sizeof block0, stream.nonce, subkey);
  crypto_onetimeauth_poly1305_state state;
  crypto_onetimeauth_poly1305_init(&state, block0);
  crypto_onetimeauth_poly1305_update(&state, out.data(), length);
  static const std::uint8_t kZeros[16] = {};
  crypto_onetimeauth_poly1305_update(&state, kZeros, (16 - length % 16) % 16);
  std::uint8_t lengths[16];
  little_endian(lengths, 0);
  little_endian(lengths + 8, length);
  crypto_onetimeauth_poly1305_update(&state, lengths, sizeof lengths);
  crypto_onetimeauth_poly1305_final(&state, out.data() + length);
  sodium_memzero(&state, sizeof state);
  sodium_memzero(block0, sizeof block0);
  sodium_memzero(subkey, sizeof subkey);
}

bool open(std::span<std::uint8_t> body, std::span<const std::uint8_t, kNonce> nonce,
          const Key& key) {
  ready();
  if (body.size() < kTag) return false;
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(body.data(), &written, nullptr, body.data(),
                                                    body.size(), nullptr, 0, nonce.data(),
                                                    key.data()) == 0;
}

}  // namespace parimonde::network::pairing::aead

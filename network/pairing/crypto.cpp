/*
 * Wraps libsodium's SHA-256, HMAC-SHA256 and X25519, and builds HKDF from the HMAC. hkdf runs
 * extract and then expand, both of which go through hmac_sha256. Hash and HMAC states are wiped
 * before returning.
 */
#include "network/pairing/crypto.hpp"

#include <cassert>

#include <sodium.h>

namespace parimonde::network::pairing {

Key sha256(std::initializer_list<Bytes> parts) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (const auto part : parts) crypto_hash_sha256_update(&state, part.data(), part.size());
  Key out;
  crypto_hash_sha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

Key hmac_sha256(Bytes key, std::initializer_list<Bytes> parts) {
  static const std::uint8_t kNone = 0;
  crypto_auth_hmacsha256_state state;
  // An empty span may hold a null pointer, so an empty key is passed as a valid address with
  // length 0.
  crypto_auth_hmacsha256_init(&state, key.empty() ? &kNone : key.data(), key.size());
  for (const auto part : parts) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  Key out;
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

Key hkdf_extract(Bytes salt, Bytes ikm) { return hmac_sha256(salt, {ikm}); }

void hkdf_expand(const Key& prk, Bytes info, std::span<std::uint8_t> out) {
  // The block number is a single byte, so 255 blocks of 32 bytes, 8160 in all, is the most it can
  // count.
  assert(out.size() <= 255 * Key::size());
  Key block;
  std::size_t done = 0;
  for (std::uint8_t i = 1; done < out.size(); ++i) {
    const std::uint8_t counter[1] = {i};
    const Bytes previous = i == 1 ? Bytes{} : Bytes(block.span());
    // Each block is chained from the one before, the first from nothing. For 40 bytes the loop
    // runs twice, copying 32 bytes and then the first 8 of the second block.
    block = hmac_sha256(prk.span(), {previous, info, counter});
    const std::size_t n = std::min(Key::size(), out.size() - done);
    for (std::size_t k = 0; k < n; ++k) out[done + k] = block.data()[k];
    done += n;
  }
}

Key hkdf(Bytes salt, Bytes ikm, Bytes info) {
  Key out;
  hkdf_expand(hkdf_extract(salt, ikm), info, out.span());
  return out;
}

Result<Key> x25519(const Key& scalar, const Key& public_key) {
  Key out;
  // libsodium answers -1 exactly when the agreed value is all zero.
  if (crypto_scalarmult(out.data(), scalar.data(), public_key.data()) != 0)
    return std::unexpected(NetworkError::unexpected(std::string(kContributesNothing)));
  return out;
}

Key x25519_base(const Key& scalar) {
  Key out;
  crypto_scalarmult_base(out.data(), scalar.data());
  return out;
}

}  // namespace parimonde::network::pairing

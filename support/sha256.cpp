#include "support/sha256.hpp"

namespace parimonde::support {
namespace {

std::string hex_of(const unsigned char (&digest)[crypto_hash_sha256_BYTES]) {
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);  // lower case
  return std::string(text, crypto_hash_sha256_BYTES * 2);
}

}  // namespace

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

void Sha256::update(std::span<const unsigned char> bytes) {
  crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_, digest);
  return hex_of(digest);
}

std::string sha256_hex(std::span<const unsigned char> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return hex_of(digest);
}

}  // namespace parimonde::support

#include <gtest/gtest.h>

#include <sodium.h>

#include <random>
#include <vector>

#include "support/sha256.hpp"

namespace parimonde::support {
namespace {

std::string sodium_hex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return text;
}

// The same digests as libsodium's, whole or fed in uneven parts, across the lengths where
// the padding changes (55, 56, 64 bytes) and past many blocks.
TEST(Sha256, AgreesWithLibsodium) {
  std::mt19937 random(7);
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (const std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000u, 1u << 20}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> bytes(length);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    const auto expected = sodium_hex(bytes);
    EXPECT_EQ(sha256_hex(bytes), expected);
    Sha256 parts;
    for (std::size_t at = 0, step = 1; at < length; at += step, step = step * 3 + 1)
      parts.update(std::span(bytes).subspan(at, std::min(step, length - at)));
    EXPECT_EQ(parts.hex(), expected);
  }
}

}  // namespace
}  // namespace parimonde::support

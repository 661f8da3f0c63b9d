/*
 * Checks key derivation and key agreement against published vectors, then that two key holders
 * reach the same secret and that one public key is refused with a fixed error. Results are turned
 * back into hex, so a mismatch prints in the form the vectors are written in.
 */
#include "network/pairing/crypto.hpp"

#include <gtest/gtest.h>

#include "network/pairing/tests/hex.hpp"

namespace parimonde::network::pairing {
namespace {

using testing::hex;
using testing::key_of_hex;
using testing::unhex;

// RFC 5869, test cases 1 (salt and info) and 3 (neither).
TEST(Hkdf, PublishedCases) {
  struct Case {
    std::string ikm, salt, info, prk, okm;
  };
  const Case cases[] = {
      {std::string(22, '\x0b'), unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"),
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {std::string(22, '\x0b'), "", "",
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    const Key prk = hkdf_extract(as_bytes(c.salt), as_bytes(c.ikm));
    EXPECT_EQ(hex(prk.span()), c.prk);
    // The expected okm has 84 hex digits, so 42 bytes: one whole 32-byte SHA-256 block and 10
    // bytes of a second, which makes the expansion chain its blocks.
    std::uint8_t okm[42];
    hkdf_expand(prk, as_bytes(c.info), okm);
    EXPECT_EQ(hex(okm), c.okm);
  }
}

TEST(X25519, PublishedVectorAndZeroKeyRefused) {
  // RFC 7748, section 5.2.
  const Key scalar = key_of_hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  const Key u = key_of_hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
  // The scalar is not clamped yet: its first byte a5 must become a0 and its last byte c4 must
  // become 44, so the expected value appears only if x25519 does this itself.
  auto agreed = x25519(scalar, u);
  ASSERT_TRUE(agreed);
  EXPECT_EQ(hex(agreed->span()),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");

  // Both ends of an agreement meet; a public key of small order contributes nothing.
  const Key other = key_of_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  EXPECT_EQ(*x25519(scalar, x25519_base(other)), *x25519(other, x25519_base(scalar)));
  auto zero = x25519(scalar, Key{});
  // Ends the test if a key came back, because error() may only be read when there is no value.
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), NetworkError::unexpected(std::string(kContributesNothing)));
  EXPECT_EQ(
      zero.error().message(),
      "the host said something unexpected: that public key contributes nothing to an exchange");
}

}  // namespace
}  // namespace parimonde::network::pairing

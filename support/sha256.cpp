/*
 * Hashes bytes through OpenSSL's EVP calls, either in parts with a Sha256 object or in one call,
 * and both ways turn the digest into text with hex_of. They share one algorithm object, fetched on
 * first use and kept until the process ends. A Sha256 object takes its updates first, then a
 * single hex.
 */
#include "support/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace parimonde::support {
namespace {

constexpr std::size_t kDigestBytes = 32;

// The algorithm fetched once: an implicit fetch at every start costs more than hashing a
// small file.
const EVP_MD* algorithm() {
  // A static local is initialised once even when several threads arrive together.
  static const EVP_MD* md = [] {
    const EVP_MD* found = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (found == nullptr) std::abort();  // OpenSSL without SHA-256 cannot identify anything
    return found;
  }();
  return md;
}

std::string hex_of(const unsigned char* digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(kDigestBytes * 2, '0');
  for (std::size_t i = 0; i < kDigestBytes; ++i) {
    // High half first, so byte 0xAF is written "af".
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // The null test comes first, so a failed allocation never reaches the init call.
  if (context_ == nullptr || EVP_DigestInit_ex(context_, algorithm(), nullptr) != 1)
    std::abort();  // out of memory
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::span<const unsigned char> bytes) {
  EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  return hex_of(digest);
}

std::string sha256_hex(std::span<const unsigned char> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm(), nullptr);
  return hex_of(digest);
}

bool is_content_hash(std::string_view text) {
  if (text.size() != kDigestBytes * 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace parimonde::support

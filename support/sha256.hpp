// SHA-256, the content identity of the whole program, written as 64 lower-case
// hexadecimal characters. Fed in as many parts as the caller likes; not copyable, since a
// copy would fork the running state. Computed by OpenSSL, which uses the processor's SHA
// instructions where it has them.
#pragma once

#include <span>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace parimonde::support {

class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void update(std::span<const unsigned char> bytes);
  // The digest of everything fed so far. Ends the hasher: feed nothing after it.
  std::string hex();

 private:
  EVP_MD_CTX* context_;
};

// The digest of `bytes` alone.
std::string sha256_hex(std::span<const unsigned char> bytes);

// Whether `text` has the digest's form: 64 lower-case hexadecimal characters. Digests
// compare as this text, so "ABC..." never names the content "abc..." does.
bool is_content_hash(std::string_view text);

}  // namespace parimonde::support

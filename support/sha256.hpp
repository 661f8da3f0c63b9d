// SHA-256, the content identity of the whole program, written as 64 lower-case
// hexadecimal characters. Fed in as many parts as the caller likes; not copyable, since a
// copy would fork the running state.
#pragma once

#include <span>
#include <string>

#include <sodium.h>

namespace parimonde::support {

class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const unsigned char> bytes);
  // The digest of everything fed so far. Ends the hasher: feed nothing after it.
  std::string hex();

 private:
  crypto_hash_sha256_state state_;
};

// The digest of `bytes` alone.
std::string sha256_hex(std::span<const unsigned char> bytes);

}  // namespace parimonde::support

// The wire form of one sealed message: {"nonce": base64 of 24 bytes, "body": base64 of the
// ciphertext and its 16-byte tag}.
#pragma once

#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace parimonde::network::pairing {

struct Sealed {
  std::string nonce;
  std::string body;

  // Compactly, "nonce" first.
  void write(support::json::Writer& w) const;
  std::string text() const;
  // Sealed { nonce: "…", body: "…" }
  std::string debug() const;

  friend bool operator==(const Sealed&, const Sealed&) = default;
};

// "nonce" and "body" texts each exactly once, other keys skipped; or [nonce, body].
support::json::Result<Sealed> read_sealed(const support::json::Value& v);
support::json::Result<Sealed> read_sealed_text(std::string_view text);

}  // namespace parimonde::network::pairing

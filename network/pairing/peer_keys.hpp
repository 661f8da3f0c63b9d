// Channels between two machines admitted to the same decision. Each side makes a fresh
// X25519 key pair for one step; the agreement is mixed with the decision's peer secret, a
// value the host gives every judge it admits to that decision, so only machines holding it
// reach the same keys. The asking side knows its decision; the serving side is not told,
// so it builds one candidate channel per secret it holds and the first ask that opens
// under one of them says which.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/error.hpp"
#include "network/pairing/channel.hpp"
#include "network/pairing/payloads.hpp"
#include "network/pairing/secret.hpp"

namespace parimonde::network::pairing {

inline constexpr std::string_view kNotPublicKey = "that is not an X25519 public key";

// One ephemeral key pair, for one agreement. Not copyable: its secret is used once and
// wiped, whether the agreement succeeds, fails, or never happens.
class Offering {
 public:
  static Result<Offering> make();
  Offering(Offering&&) noexcept = default;
  Offering& operator=(Offering&&) noexcept = default;
  Offering(const Offering&) = delete;
  Offering& operator=(const Offering&) = delete;

  const Key& public_key() const { return public_; }
  // Whether the secret has been used up (and wiped).
  bool spent() const { return secret_ == Key(); }
  std::string public_text() const;

  // The serving side's candidate channels, one a secret held, by ascending decision id.
  Result<std::vector<std::pair<std::string, Agreed>>> as_serving(
      const Key& asking_public, const std::vector<std::pair<std::string, PeerSecret>>& secrets) &&;
  // The asking side's channel for the decision whose secret it holds.
  Result<Agreed> as_asking(const Key& serving_public, const PeerSecret& secret) &&;

 private:
  Offering() = default;
  friend Result<Key> shared(Offering&& own, const Key& other_public);
  Key secret_;
  Key public_;
};

// The decisions this machine has joined as a judge, with their secrets. The serving side
// takes a copy and derives after letting go of whatever guards them; a source it cannot
// read counts as holding nothing.
class JoinedSecrets {
 public:
  virtual ~JoinedSecrets() = default;
  virtual std::vector<std::pair<std::string, PeerSecret>> copy() const = 0;
};

// The other side's key from its text: kNotBase64, or kNotPublicKey unless 32 bytes.
Result<Key> public_key(std::string_view text);
// The X25519 agreement; the own secret is wiped whatever the outcome, and an all-zero
// result is refused as contributing nothing.
Result<Key> shared(Offering&& own, const Key& other_public);

struct PeerKeys {
  Key first;   // sealed by the asking side
  Key second;  // sealed by the serving side
};
// A is the asking side's public key and B the serving side's, on both sides.
PeerKeys peer_keys(const Key& agreement, const Key& asking_public, const Key& serving_public,
                   const PeerSecret& secret);

}  // namespace parimonde::network::pairing

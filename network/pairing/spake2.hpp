// SPAKE2 over the Ed25519 group, asymmetric and two-sided, with a password and two
// identities: the construction of python-spake2 0.8 (its M and N points, its password
// scalar, its transcript), so that either side may be that library.
//
//   pw  = HKDF-SHA256(salt "", password, info "SPAKE2 pw", 48 bytes) read big-endian, mod L
//   X*  = x·G + pw·M (side A), Y* = y·G + pw·N (side B); a message is the side byte ("A"
//         or "B") and the 32-byte compressed element
//   K   = x·(Y* − pw·N) on side A, y·(X* − pw·M) on side B
//   key = SHA-256(SHA-256(password) ‖ SHA-256(idA) ‖ SHA-256(idB) ‖ X* ‖ Y* ‖ K)
//
// A received element must be a canonical encoding of a point of the prime-order subgroup,
// not the identity, and not the element this side sent.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "network/error.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/secret.hpp"

namespace parimonde::network::pairing {

enum class Side : std::uint8_t { A = 'A', B = 'B' };

using PakeMessage = std::array<std::uint8_t, 33>;

inline constexpr std::string_view kNotPairingMessage = "that is not a pairing message";

// The blinding points, compressed: python-spake2's arbitrary elements of the seeds "M" and
// "N".
extern const std::array<std::uint8_t, 32> kSpakeM;
extern const std::array<std::uint8_t, 32> kSpakeN;

// The scalar of a password: python-spake2's password_to_scalar, little-endian.
Key password_scalar(std::string_view password);

class Spake2 {
 public:
  // A fresh exchange; the secret scalar is 64 random bytes reduced modulo the group order.
  static Result<Spake2> start(Side side, std::string_view password, std::string_view id_a,
                              std::string_view id_b);
  // The same with a given secret scalar (32 bytes little-endian, below the group order):
  // for vectors.
  static Result<Spake2> start_with(Side side, std::string_view password, std::string_view id_a,
                                   std::string_view id_b, const Key& scalar);

  // This side's message, to be sent to the other.
  const PakeMessage& message() const { return message_; }
  // The 32-byte shared key from the other side's message, or kNotPairingMessage (an
  // unexpected answer) when that message is not 33 bytes, not from the other side, or does
  // not hold a usable element.
  Result<Key> finish(Bytes inbound) const;

 private:
  Spake2() = default;
  Side side_ = Side::A;
  Key scalar_;
  Key pw_;
  Key pw_hash_, id_a_hash_, id_b_hash_;
  PakeMessage message_{};
};

}  // namespace parimonde::network::pairing

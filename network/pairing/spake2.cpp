/*
 * Runs one side of a SPAKE2 exchange on libsodium's Ed25519 group operations. start draws a secret
 * scalar and passes it to start_with, which derives the password scalar, hashes the password and
 * identities, and builds the blinded message to send. finish takes the other side's message,
 * removes its blinding, multiplies by the secret scalar and hashes the transcript into the key.
 * Both sides must give the same password and the same two identities in the same order.
 */
#include "network/pairing/spake2.hpp"

#include <sodium.h>

#include "network/pairing/random.hpp"

namespace parimonde::network::pairing {

const std::array<std::uint8_t, 32> kSpakeM = {
    0x15, 0xcf, 0xd1, 0x8e, 0x38, 0x59, 0x52, 0x98, 0x2b, 0x6a, 0x8f, 0x8c, 0x78, 0x54, 0x96, 0x3b,
    0x58, 0xe3, 0x43, 0x88, 0xc8, 0xe6, 0xda, 0xe8, 0x91, 0xdb, 0x75, 0x64, 0x81, 0xa0, 0x23, 0x12};
const std::array<std::uint8_t, 32> kSpakeN = {
    0xf0, 0x4f, 0x2e, 0x7e, 0xb7, 0x34, 0xb2, 0xa8, 0xf8, 0xb4, 0x72, 0xea, 0xf9, 0xc3, 0xc6, 0x32,
    0x57, 0x6a, 0xc6, 0x4a, 0xea, 0x65, 0x0b, 0x49, 0x6a, 0x8a, 0x20, 0xff, 0x00, 0xe5, 0x83, 0xc3};

namespace {

NetworkError not_pairing() { return NetworkError::unexpected(std::string(kNotPairingMessage)); }

// Reduces a big-endian number of up to 64 bytes modulo the group order.
Key reduce_big_endian(std::span<const std::uint8_t> be) {
  std::uint8_t wide[64] = {};
  // libsodium wants the lowest byte first, so the bytes are reversed. With 48 bytes, be[47] lands
  // in wide[0] and be[0] in wide[47], while wide[48] to wide[63] stay zero. An input over 64 bytes
  // would write past the buffer.
  for (std::size_t i = 0; i < be.size(); ++i) wide[i] = be[be.size() - 1 - i];
  Key out;
  crypto_core_ed25519_scalar_reduce(out.data(), wide);
  sodium_memzero(wide, sizeof wide);
  return out;
}

// s·P, where a zero scalar gives the identity (which the caller adds as nothing).
bool blinding(const Key& s, const std::array<std::uint8_t, 32>& point, Key& out) {
  if (sodium_is_zero(s.data(), s.size())) return false;
  return crypto_scalarmult_ed25519_noclamp(out.data(), s.data(), point.data()) == 0;
}

}  // namespace

Key password_scalar(std::string_view password) {
  static constexpr std::string_view kInfo = "SPAKE2 pw";
  // 48 bytes are 384 bits against a group order of about 252, so the reduction leaves next to no
  // bias in the scalar.
  std::uint8_t oversized[48];
  hkdf_expand(hkdf_extract({}, as_bytes(password)), as_bytes(kInfo), oversized);
  Key out = reduce_big_endian(oversized);
  sodium_memzero(oversized, sizeof oversized);
  return out;
}

Result<Spake2> Spake2::start(Side side, std::string_view password, std::string_view id_a,
                             std::string_view id_b) {
  std::uint8_t wide[64];
  TRY(random_fill(wide));
  Key scalar;
  crypto_core_ed25519_scalar_reduce(scalar.data(), wide);
  sodium_memzero(wide, sizeof wide);
  return start_with(side, password, id_a, id_b, scalar);
}

Result<Spake2> Spake2::start_with(Side side, std::string_view password, std::string_view id_a,
                                  std::string_view id_b, const Key& scalar) {
  Spake2 out;
  out.side_ = side;
  out.scalar_ = scalar;
  out.pw_ = password_scalar(password);
  out.pw_hash_ = sha256({as_bytes(password)});
  out.id_a_hash_ = sha256({as_bytes(id_a)});
  out.id_b_hash_ = sha256({as_bytes(id_b)});
  Key element;
  // A zero scalar has no element; 64 random bytes reduce to it with chance 2^-252.
  if (crypto_scalarmult_ed25519_base_noclamp(element.data(), scalar.data()) != 0)
    return std::unexpected(NetworkError::unexpected("the exchange could not start"));
  Key blind;
  // Each side blinds with its own point, A with M and B with N, and finish takes off the other
  // one.
  if (blinding(out.pw_, side == Side::A ? kSpakeM : kSpakeN, blind) &&
      crypto_core_ed25519_add(element.data(), element.data(), blind.data()) != 0)
    return std::unexpected(NetworkError::unexpected("the exchange could not start"));
  out.message_[0] = static_cast<std::uint8_t>(side);
  for (std::size_t i = 0; i < 32; ++i) out.message_[1 + i] = element.data()[i];
  return out;
}

Result<Key> Spake2::finish(Bytes inbound) const {
  const auto other = side_ == Side::A ? Side::B : Side::A;
  // The size is tested first, so an empty message is refused before inbound[0] is read.
  if (inbound.size() != message_.size() || inbound[0] != static_cast<std::uint8_t>(other))
    return std::unexpected(not_pairing());
  const std::uint8_t* theirs = inbound.data() + 1;
  const std::uint8_t* mine = message_.data() + 1;
  if (crypto_core_ed25519_is_valid_point(theirs) != 1 || sodium_memcmp(theirs, mine, 32) == 0)
    return std::unexpected(not_pairing());
  Key unblinded;
  for (std::size_t i = 0; i < 32; ++i) unblinded.data()[i] = theirs[i];
  Key blind;
  // Side A takes pw·N off what B sent, and B takes pw·M off what A sent.
  if (blinding(pw_, side_ == Side::A ? kSpakeN : kSpakeM, blind) &&
      crypto_core_ed25519_sub(unblinded.data(), unblinded.data(), blind.data()) != 0)
    return std::unexpected(not_pairing());
  Key k;
  // Refused when the unblinded element is the identity: nothing of the secret scalar
  // would go into the key.
  if (crypto_scalarmult_ed25519_noclamp(k.data(), scalar_.data(), unblinded.data()) != 0)
    return std::unexpected(not_pairing());
  // The transcript names the elements by side and not by sender, so both ends hash the same six
  // 32-byte values in the same order. A different password raises no error here: the two keys
  // simply do not match.
  const Bytes a_element = side_ == Side::A ? Bytes(mine, 32) : Bytes(theirs, 32);
  const Bytes b_element = side_ == Side::A ? Bytes(theirs, 32) : Bytes(mine, 32);
  return sha256(
      {pw_hash_.span(), id_a_hash_.span(), id_b_hash_.span(), a_element, b_element, k.span()});
}

}  // namespace parimonde::network::pairing

/*
 * Runs both sides of a pairing over a short code. The judge's Knocking sends a password-exchange
 * message; answer_knock finishes the exchange on the host, commits to a random number and returns
 * a proof key; read_answer repeats the key schedule and compares that proof. At first the host
 * sends only the commitment. Its number follows through reveal, and both sides then feed the same
 * decision, nonce and number to six. Each step uses values kept from the one before, so the order
 * is fixed.
 */
#include "network/pairing/handshake.hpp"

#include <array>

#include <fmt/core.h>

#include "network/pairing/base64.hpp"
#include "network/pairing/labels.hpp"
#include "network/pairing/payloads.hpp"
#include "network/pairing/random.hpp"
#include "support/json_write.hpp"

namespace parimonde::network::pairing {
namespace {

NetworkError wrong_code() { return NetworkError::refused(std::string(kWrongCode)); }

Result<Key> random_key() {
  Key out;
  TRY(random_fill(out.span()));
  return out;
}

}  // namespace

// `n` must not exceed the number of bytes given. Byte 37 becomes 37 mod 36 = 1, the letter B.
std::string readable(std::span<const std::uint8_t> bytes, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out += kCodeAlphabet[bytes[i] % kCodeAlphabet.size()];
  return out;
}

Result<std::string> pairing_code() {
  std::array<std::uint8_t, 16> uuid{};
  TRY(random_fill(uuid));
  // The version and variant bits of a version-4 UUID, which lie past the six bytes used.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return readable(uuid, 6);
}

Key commit(Bytes host_message, const Key& number) {
  return sha256({as_bytes(kCommitmentLabel), host_message, number.span()});
}

PairingKeys keyed(const Key& shared, Bytes judge_message, Bytes host_message,
                  const Key& commitment) {
  // Both sides must hash the judge's message first. With the commitment in the salt, a judge that
  // received other bytes derives five different keys, and the proof no longer matches.
  const Key salt =
      sha256({as_bytes(kTranscriptLabel), judge_message, host_message, commitment.span()});
  const Key prk = hkdf_extract(salt.span(), shared.span());
  PairingKeys keys;
  hkdf_expand(prk, as_bytes(kToHostInfo), keys.to_host.span());
  hkdf_expand(prk, as_bytes(kToJudgeInfo), keys.to_judge.span());
  hkdf_expand(prk, as_bytes(kSixKeyInfo), keys.six_key.span());
  hkdf_expand(prk, as_bytes(kProofInfo), keys.proof.span());
  hkdf_expand(prk, as_bytes(kSeatInfo), keys.seat.span());
  return keys;
}

std::string six(const Key& six_key, std::string_view decision, const Key& nonce,
                const Key& number) {
  // The decision's length as eight big-endian bytes, so that its end is unambiguous in the joined
  // input. For 36 characters the first seven bytes are 0 and the last is 36.
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i)
    length[i] = static_cast<std::uint8_t>(std::uint64_t{decision.size()} >> (56 - 8 * i));
  // HKDF-Extract is one HMAC, so the input keying material is fed in its four parts.
  const Key prk =
      hmac_sha256(six_key.span(), {length, as_bytes(decision), nonce.span(), number.span()});
  std::uint8_t eight[8];
  hkdf_expand(prk, as_bytes(kSixInfo), eight);
  // Read big-endian, then cut to the last six decimal digits with leading zeros kept: 1234000042
  // gives "000042".
  std::uint64_t value = 0;
  for (const auto b : eight) value = value << 8 | b;
  return fmt::format("{:06}", value % 1000000);
}

Result<std::string> Answered::digits(std::string_view decision, std::string_view nonce) const {
  const Key judge_nonce = TRY(fixed(nonce));
  return six(six_key, decision, judge_nonce, number);
}

Result<Sealed> Answered::reveal() const { return channel.seal(Reveal::of(number).serialize()); }

Result<KnockAnswer> answer_knock(std::string_view code, std::string_view judge_pake) {
  const std::string judge_message = TRY(decode(judge_pake));
  const auto exchange = TRY(Spake2::start(Side::B, code, kJudgeIdentity, kHostIdentity));
  const Key shared = TRY(exchange.finish(as_bytes(judge_message)));
  const Key number = TRY(random_key());
  // Must come before keyed, which mixes the commitment into the salt. The number itself stays in
  // Answered.
  const Key commitment = commit(exchange.message(), number);
  const PairingKeys keys = keyed(shared, as_bytes(judge_message), exchange.message(), commitment);
  // The reverse key order of read_answer, so that what one side seals the other can open.
  return KnockAnswer{Answered{Agreed(keys.to_judge, keys.to_host, keys.seat), keys.six_key, number},
                     encode(exchange.message()), encode(commitment.span()),
                     encode(keys.proof.span())};
}

std::string Knocked::nonce_text() const { return encode(nonce.span()); }

Result<std::string> Knocked::digits(std::string_view decision, const Sealed& reveal) const {
  const std::string plain = TRY(channel.open(reveal));
  const Reveal revealed = TRY(Reveal::deserialize(plain));
  const Key number = TRY(fixed(revealed.nonce));
  // Checked before any digits are computed: a host cannot pick its number after learning the
  // judge's nonce, because only the committed one passes.
  if (!(commit(host_message, number) == commitment))
    return std::unexpected(NetworkError::unexpected(std::string(kDifferentNumber)));
  return six(six_key, decision, nonce, number);
}

Result<Knocking> Knocking::start(std::string_view code) {
  return Knocking(TRY(Spake2::start(Side::A, code, kJudgeIdentity, kHostIdentity)));
}

std::string Knocking::pake() const { return encode(exchange_.message()); }

Result<Knocked> Knocking::read_answer(std::string_view pake, std::string_view commitment,
                                      std::string_view proof) const {
  const std::string host_message = TRY(decode(pake));
  const Key committed = TRY(fixed(commitment));
  const Key proven = TRY(fixed(proof));
  auto shared = exchange_.finish(as_bytes(host_message));
  // A failed exchange and a proof that differs give the same refusal, while text that does not
  // decode is returned above as its own error.
  if (!shared) return std::unexpected(wrong_code());
  const PairingKeys keys = keyed(*shared, exchange_.message(), as_bytes(host_message), committed);
  if (!(keys.proof == proven)) return std::unexpected(wrong_code());
  PakeMessage message{};
  std::copy(host_message.begin(), host_message.end(), message.begin());
  return Knocked{message, Agreed(keys.to_host, keys.to_judge, keys.seat), keys.six_key, committed,
                 TRY(random_key())};
}

}  // namespace parimonde::network::pairing

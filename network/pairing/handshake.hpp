// The pairing handshake: the code the host's user reads out, the password exchange over it
// (the judge is side A, the host side B, the identities of labels.hpp), the host's
// commitment to a number of its own, the five keys, the host's proof that it knew the code,
// and the six digits both users compare.
//
// Host: answer_knock keeps an Answered with the exchange; once the judge's sealed request
// has opened under its channel, Answered::digits and Answered::reveal. Judge:
// Knocking::start, Knocking::read_answer gives the Knocked whose channel seals the request;
// Knocked::digits reads the host's reveal. Every random value is fresh for each knock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "network/error.hpp"
#include "network/pairing/channel.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/sealed.hpp"
#include "network/pairing/secret.hpp"
#include "network/pairing/spake2.hpp"

namespace parimonde::network::pairing {

inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::string_view kWrongCode =
    "that pairing code is not the one on the host's screen. Codes are replaced through the "
    "day, so read out the one showing now";
inline constexpr std::string_view kDifferentNumber =
    "the host revealed a different number from the one it committed to";

// Six characters of kCodeAlphabet from the first six bytes of a fresh version-4 UUID.
Result<std::string> pairing_code();
// One character of kCodeAlphabet for each of the first `n` bytes (byte mod 36).
std::string readable(std::span<const std::uint8_t> bytes, std::size_t n);
// SHA-256 of the commitment label, the host's message and its number.
Key commit(Bytes host_message, const Key& number);

struct PairingKeys {
  Key to_host;   // seals what the judge sends
  Key to_judge;  // seals what the host sends
  Key six_key;   // the salt of the six digits
  Key proof;     // the host's proof that it knew the code
  Key seat;      // the seat key of the admission that may follow
};

// HKDF-SHA256 of the shared key, salted with SHA-256 of the transcript label, the judge's
// message, the host's message and the commitment; one info text a key.
PairingKeys keyed(const Key& shared, Bytes judge_message, Bytes host_message,
                  const Key& commitment);
// Six decimal digits from the decision id, the judge's nonce and the host's number.
std::string six(const Key& six_key, std::string_view decision, const Key& nonce, const Key& number);

// The host's side after answering a knock.
struct Answered {
  Agreed channel;  // seals with to_judge, opens with to_host
  Key six_key;
  Key number;

  // The six digits for the decision the judge's request names and its nonce (base64).
  Result<std::string> digits(std::string_view decision, std::string_view nonce) const;
  // {"nonce": base64 of the number}, sealed.
  Result<Sealed> reveal() const;
};

// What the host keeps and what it answers the knock with (each as base64).
struct KnockAnswer {
  Answered answered;
  std::string pake;
  std::string commitment;
  std::string proof;
};

// The host's answer to a knock under its current code. A judge's message that is not
// base64, or that the exchange refuses, is refused; a wrong code is not visible here.
Result<KnockAnswer> answer_knock(std::string_view code, std::string_view judge_pake);

// The judge's side after a valid answer.
struct Knocked {
  PakeMessage host_message;
  Agreed channel;  // seals with to_host, opens with to_judge
  Key six_key;
  Key commitment;
  Key nonce;

  // The nonce as the request carries it.
  std::string nonce_text() const;
  // Opens the host's reveal, checks the number against the commitment, and gives the six
  // digits for the decision the judge asked to join.
  Result<std::string> digits(std::string_view decision, const Sealed& reveal) const;
};

// The judge's side from sending its knock until the answer is read.
class Knocking {
 public:
  // A fresh exchange under `code`, its bytes exactly as given.
  static Result<Knocking> start(std::string_view code);
  // The own message as the knock carries it.
  std::string pake() const;
  // Reads the host's answer; a wrong code shows here as kWrongCode (a refusal).
  Result<Knocked> read_answer(std::string_view pake, std::string_view commitment,
                              std::string_view proof) const;

 private:
  explicit Knocking(Spake2 exchange) : exchange_(std::move(exchange)) {}
  Spake2 exchange_;
};

}  // namespace parimonde::network::pairing

// What travels sealed inside the pairing steps, each as compact JSON:
//   Request   {"decision", "judge": Judge, "instance": Instance or null, "nonce",
//              "previous"} (the judge's ask to join; "previous", a returning judge's proof,
//              is left out when there is none, and reads as none when absent or null)
//   Reveal    {"nonce": base64 of the host's number} (the key says nonce, the value is the
//              number)
//   Enquiry   "{}" (what the judge seals to ask what is offered; any object or an empty
//              array reads as one)
//   the offers, a JSON array of Offer (network/offer.hpp)
//   the admission, the host's serve::Reply (comparators/serve.hpp)
//   PeerSecret a JSON string holding base64 of the decision's 32 bytes
// Unknown keys are skipped, a repeated known key refused, and nothing but white space may
// follow the value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "comparators/judge.hpp"
#include "ingest/scanning/manifest.hpp"
#include "network/error.hpp"
#include "network/pairing/secret.hpp"
#include "support/json.hpp"

namespace parimonde::network::pairing {

struct Request {
  std::string decision;
  comparators::Judge judge;
  std::optional<ingest::manifest::Instance> instance;
  std::string nonce;                    // base64 of the judge's 32 random bytes
  std::optional<std::string> previous;  // base64 of a returning judge's proof

  std::string serialize() const;
  static support::json::Result<Request> deserialize(std::string_view text);

  friend bool operator==(const Request&, const Request&) = default;
};

// The host's number, revealed once the judge's request has opened.
struct Reveal {
  std::string nonce;  // base64 of the number, under the key "nonce"

  static Reveal of(const Key& number);
  std::string serialize() const;
  // "nonce" exactly once, a text, other keys skipped; or an array of that one text.
  static support::json::Result<Reveal> deserialize(std::string_view text);

  friend bool operator==(const Reveal&, const Reveal&) = default;
};

// What the judge seals to ask what is offered: a record with no fields.
struct Enquiry {
  static constexpr std::string_view kText = "{}";
  // Any object (its keys skipped) or an empty array.
  static support::json::Result<Enquiry> deserialize(std::string_view text);
};

inline constexpr std::string_view kNotPeerSecret = "that is not a peer secret";

// The secret every judge admitted to one decision receives, which keys the channels
// between them.
struct PeerSecret {
  Key bytes;

  static Result<PeerSecret> mint();
  // The sealed plaintext: the base64 as a JSON string, quotes included.
  std::string text() const;
  // The JSON reader's message when the text is not one JSON string; kNotPeerSecret when
  // that string is not the base64 of exactly 32 bytes.
  static Result<PeerSecret> read(std::string_view text);

  friend bool operator==(const PeerSecret&, const PeerSecret&) = default;
};

}  // namespace parimonde::network::pairing

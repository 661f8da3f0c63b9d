// The pairing steps (`Step`, judge to host, tag "pairing") and their answers (`Stepped`,
// host to judge, tag "paired"), the bodies of POST "/pair".
//
// Written compactly, the tag first and the fields in declaration order; "peer" of
// "admitted" is left out when there is none, nothing is written as null. Read from one
// object with the tag anywhere among its keys: a kind name matched exactly (an unknown one
// refused naming the kinds in order), keys the kind does not have skipped (repeated ones
// too), a repeated tag or field and a missing required field refused, and nothing but
// white space after the object. "peer" reads as none when absent or null.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "network/pairing/sealed.hpp"
#include "support/json.hpp"

namespace parimonde::network::pairing {

struct Step {
  // A kind this version never sends; a host refuses it as coming from another version.
  struct Begin {
    std::string decision;
    std::string public_key;  // "public"
    friend bool operator==(const Begin&, const Begin&) = default;
  };
  // Opens a pairing exchange with the judge's password-exchange message (base64).
  struct Knock {
    std::string pake;
    friend bool operator==(const Knock&, const Knock&) = default;
  };
  // Asks to join: the exchange id of "answered" and the sealed Request.
  struct Offer {
    std::string exchange;
    Sealed sealed;
    friend bool operator==(const Offer&, const Offer&) = default;
  };
  // Asks what the host offers: the exchange id and the sealed Enquiry.
  struct WhatIsOffered {
    std::string exchange;
    Sealed sealed;
    friend bool operator==(const WhatIsOffered&, const WhatIsOffered&) = default;
  };
  // Asks whether the request made on the exchange has been decided.
  struct Await {
    std::string exchange;
    friend bool operator==(const Await&, const Await&) = default;
  };
  // Opens a channel between two machines with the asker's X25519 public key (base64).
  struct Peer {
    std::string public_key;  // "public"
    friend bool operator==(const Peer&, const Peer&) = default;
  };

  using Kind = std::variant<Begin, Knock, Offer, WhatIsOffered, Await, Peer>;
  static constexpr std::array<std::string_view, 6> kNames = {"begin",           "knock", "offer",
                                                             "what_is_offered", "await", "peer"};
  Kind kind;

  std::string_view kind_name() const { return kNames[kind.index()]; }
  std::string serialize() const;
  static support::json::Result<Step> deserialize(std::string_view text);

  friend bool operator==(const Step&, const Step&) = default;
};

struct Stepped {
  // Answer to "peer": the new peer exchange's id and the serving machine's public key.
  struct Begun {
    std::string exchange;
    std::string public_key;  // "public"
    friend bool operator==(const Begun&, const Begun&) = default;
  };
  // Answer to "knock": the new exchange's id, the host's password-exchange message, its
  // commitment and its proof key (base64).
  struct Answered {
    std::string exchange;
    std::string pake;
    std::string commitment;
    std::string proof;
    friend bool operator==(const Answered&, const Answered&) = default;
  };
  // Answer to "await": the request is still before the host's user.
  struct Waiting {
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };
  // Answer to "offer": the request is on the host's screen; the sealed Reveal.
  struct Showing {
    Sealed sealed;
    friend bool operator==(const Showing&, const Showing&) = default;
  };
  // Answer to "what_is_offered": the sealed list of offers.
  struct Offered {
    Sealed sealed;
    friend bool operator==(const Offered&, const Offered&) = default;
  };
  // Answer to "await": admitted; the sealed admission reply and the sealed peer secret.
  struct Admitted {
    Sealed sealed;
    std::optional<Sealed> peer;
    friend bool operator==(const Admitted&, const Admitted&) = default;
  };
  struct Refused {
    std::string because;
    friend bool operator==(const Refused&, const Refused&) = default;
  };

  using Kind = std::variant<Begun, Answered, Waiting, Showing, Offered, Admitted, Refused>;
  static constexpr std::array<std::string_view, 7> kNames = {
      "begun", "answered", "waiting", "showing", "offered", "admitted", "refused"};
  Kind kind;

  std::string_view kind_name() const { return kNames[kind.index()]; }
  std::string serialize() const;
  static support::json::Result<Stepped> deserialize(std::string_view text);
  // The record name, then for all but Waiting " { key: value, … }": texts quoted and
  // escaped, a Sealed as its own debug text, "peer" as Some(…) or None.
  std::string debug() const;

  friend bool operator==(const Stepped&, const Stepped&) = default;
};

}  // namespace parimonde::network::pairing

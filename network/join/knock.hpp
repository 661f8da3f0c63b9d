// The judge's pairing steps: any one `Step` posted to a host's "/pair" and its `Stepped`
// read back, and the knock that opens every pairing (the password exchange over the code,
// the host's proof checked, the sealed channel made).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "network/error.hpp"
#include "network/host/pair.hpp"
#include "network/join/client.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/messages.hpp"

namespace parimonde::network::join {

inline constexpr std::string_view kDifferentVersions = host::kOtherVersion;
inline constexpr std::string_view kNoKnock =
    "whatever answered at that address did not answer the knock";
inline constexpr std::size_t kStepCap = 1048576;

// `step` with no token, 30 s to the head and for every wait for bytes, at most kStepCap
// bytes. Status 422 is the different-versions refusal, its body unread; any other status
// is judged by its body: one `Stepped`, only white space after it, else the reader's
// description (an unexpected answer).
boost::asio::awaitable<Result<pairing::Stepped>> step(const ClientPair& pair, std::string_view base,
                                                      const pairing::Step& step);

// What a knock leaves: the exchange the host opened and the judge's keys.
struct Knocked {
  std::string exchange;
  pairing::Knocked keys;
};

// Knocks with `code`, used byte for byte. A refusal goes through `unproven`; an answer of
// another kind than "answered" is kNoKnock; malformed values are unexpected; a key
// agreement that cannot be finished or a proof that differs is the wrong-code refusal. A
// failing random source ends the knock with its sentence.
boost::asio::awaitable<Result<Knocked>> knock(const ClientPair& pair, std::string_view base,
                                              std::string_view code);

}  // namespace parimonde::network::join

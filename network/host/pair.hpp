// The host's side of POST "/pair": one `Step` in, one `Stepped` out, every refusal a
// `refused` answer with its sentence. A step never waits for anything but the server's own
// locks, each held for one short section and never two at once; the key agreement,
// opening, sealing and the hosting interface run with none held.
//
//   "begin"            refused: another version's step
//   "knock"            counts the source (5 an address, 100 an IPv6 /64, in 600 s), answers
//                      under the code in force and keeps an `Open` exchange (at most 512)
//   "what_is_offered"  spends an `Open` exchange and answers the offers, sealed
//   "offer"            turns an `Open` exchange into a `Waiting` request (at most 8 a code)
//   "await"            waiting, the sealed admission, or the refusal
//   "peer"             a channel with another machine, one per joined decision's secret
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "network/host/served.hpp"
#include "network/pairing/messages.hpp"

namespace parimonde::network::host {

inline constexpr std::string_view kOtherVersion =
    "this computer and that host run different versions of Parimonde, and joining needs the "
    "same version on both. Update whichever is older";
inline constexpr std::string_view kBusy =
    "this host has as many requests open as it can hold. Try again in a moment";
inline constexpr std::string_view kNotOpen =
    "that exchange is not open, so joining has to start again";
inline constexpr std::string_view kNotOffering = "this host is not offering that decision";
inline constexpr std::string_view kNoLongerWaiting =
    "that request is no longer waiting: it may have run out of time";
inline constexpr std::string_view kNothingOffered = "nothing has been offered on that exchange";

inline constexpr std::size_t kExchanges = 512;
inline constexpr std::size_t kPeerExchanges = 512;
inline constexpr std::size_t kWaitingOfACode = 8;
inline constexpr std::size_t kDecisionBytes = 256;

// Keeps the first `n` characters (Unicode scalar values) of UTF-8 `text`.
void clamp(std::string& text, std::size_t n);

// `source` is the peer's address, already unmapped. Fails only on a poisoned lock.
Locked<pairing::Stepped> pair(Served& served, const Address& source, pairing::Step step);

}  // namespace parimonde::network::host

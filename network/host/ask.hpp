// The host's side of POST "/ask": the bearer token names an admission (or a peer
// exchange), the body is read within that caller's budget, the sealed ask is opened and
// checked, `Hosting::answer` runs on the blocking pool, and the reply goes back sealed as
// the answer to that ask. Refusals before an ask has opened go back plain.
//
// Budgets (cap, whole-body time, quiet time):
//   no admission                                   65536, step_time, step_time
//   admission, declared length at most 65536       65536, transfer_time, quiet_time
//   admission, larger or undeclared, with a slot   64 MiB, transfer_time, quiet_time
//   admission, larger or undeclared, no slot       65536, step_time, step_time
// Past the quiet time the body must also keep a pace of 16384 bytes a second.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>

#include "network/host/router.hpp"
#include "network/host/served.hpp"

namespace parimonde::network::host {

inline constexpr std::string_view kTooLongToArrive = "that request took too long to arrive";
inline constexpr std::string_view kTooLarge =
    "that request is larger than this host accepts from this connection";
inline constexpr std::string_view kOnlyPaired =
    "this host answers the network only over a paired connection";
inline constexpr std::string_view kNotAnAsk = "that is not an ask this host understands";
inline constexpr std::string_view kPairFirst = "pair first: this host does not know you";
inline constexpr std::string_view kNotThisConnection =
    "that message was not sealed by the machine this connection is with";
inline constexpr std::string_view kJoinThroughPairing =
    "joining goes through pairing, not through an ask";
inline constexpr std::string_view kNothingToServe =
    "this machine has nothing to serve for that decision";
inline constexpr std::string_view kNeverAdmitted =
    "this connection was never admitted to a decision";

inline constexpr std::size_t kSmallCap = 65536;
inline constexpr std::size_t kLargeCap = 64u << 20;
inline constexpr std::uint64_t kPace = 16384;  // bytes a second, past the quiet time

struct Budget {
  std::size_t cap = kSmallCap;
  Limits::Duration whole;
  Limits::Duration quiet;
};

enum class Unread { too_slow, too_large, superseded, broken };

// The whole body within `budget`, or why not. A declared length over the cap is refused
// before a byte is read. `superseded` says whether the read was ended by a later one.
boost::asio::awaitable<std::variant<std::string, Unread>> read_paced(
    Body& body, const Budget& budget, const std::function<bool()>& superseded = {});

// Status 200 and the plain refusal.
Answer plainly(std::string_view because);

// The token of "authorization: Bearer {token}", empty when there is none of that form.
std::string_view bearer(const boost::beast::http::fields& head);

// `served` outlives the request (the router holds it).
boost::asio::awaitable<Locked<Answer>> ask(Served& served, const Peer& peer,
                                           const boost::beast::http::fields& head, Body& body);

}  // namespace parimonde::network::host

// The one road to a server outside the local network. `Wire::get` sends a GET and
// answers the reply (status and body text) or why nothing usable came (`Unreachable`);
// every outcome goes through `answered`. Users hold a shared handle to the interface, so
// that tests can hand in a wire of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace parimonde::desktop::updating {

// Why a request gave no usable answer. `detail` and `status` are for diagnosis only.
struct Unreachable {
  enum class Kind { NoAnswer, BadAnswer };
  Kind kind = Kind::NoAnswer;
  std::uint16_t status = 0;  // BadAnswer only
  std::string detail;

  static Unreachable no_answer(std::string detail) {
    return {Kind::NoAnswer, 0, std::move(detail)};
  }
  static Unreachable bad_answer(std::uint16_t status, std::string detail) {
    return {Kind::BadAnswer, status, std::move(detail)};
  }
  // One fixed sentence for a person, by the kind alone.
  static std::string sentence(const Unreachable& value);
  bool operator==(const Unreachable&) const = default;
};

struct Reply {
  std::uint16_t status = 0;
  std::string body;
  bool operator==(const Reply&) const = default;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

class Wire {
 public:
  virtual ~Wire() = default;
  // Never throws, never retries; blocks for at most the agent's whole-request time-out.
  virtual support::Result<Reply, Unreachable> get(const std::string& url, const Pairs& query,
                                                  const Pairs& headers) = 0;
};

// A body is read whole up to this size; a longer one is a failed reading.
inline constexpr std::size_t kBodyCap = 10'485'760;

// What the HTTP client reported for one request.
struct Outcome {
  std::optional<std::string> failure;  // the request could not be completed
  std::uint16_t status = 0;
  std::string body;           // raw bytes as received
  bool body_too_big = false;  // more than kBodyCap bytes arrived
};

// The reduction every request goes through: a failure is NoAnswer; 400 and above read the
// body (a failed reading is NoAnswer); anything lower is the reply, with an empty body
// when it cannot be read. Bodies are decoded as UTF-8, invalid sequences replaced.
support::Result<Reply, Unreachable> answered(Outcome outcome);

// "?" or "&" and the pair, form-encoded, inserted before any fragment.
std::string with_query(std::string url, const std::string& key, const std::string& value);

}  // namespace parimonde::desktop::updating

// The one error of the network layer: a kind and one text. The text never carries the
// kind's prefix; `message()` adds it when the error is shown to a person.
#pragma once

#include <string>
#include <utility>

#include "support/json_fwd.hpp"
#include "support/result.hpp"

namespace parimonde::network {

class NetworkError {
 public:
  enum class Kind {
    Refused,      // "the host refused: …"
    CannotReach,  // "could not reach the host: …"
    Unexpected,   // "the host said something unexpected: …"
    TooLong,      // shown like Unexpected; an answer longer than its reader takes
  };

  static NetworkError refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static NetworkError cannot_reach(std::string text) {
    return {Kind::CannotReach, std::move(text)};
  }
  static NetworkError unexpected(std::string text) { return {Kind::Unexpected, std::move(text)}; }
  static NetworkError too_long(std::string text) { return {Kind::TooLong, std::move(text)}; }
  // A reading fault is an unexpected answer whose text is the reader's description, with
  // its position when it has one.
  NetworkError(const support::json::Error& e);  // NOLINT: implicit on purpose

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // The kind's prefix followed by the text.
  std::string message() const;

  friend bool operator==(const NetworkError&, const NetworkError&) = default;

 private:
  NetworkError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using Result = support::Result<T, NetworkError>;

}  // namespace parimonde::network

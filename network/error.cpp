/*
 * Builds the unexpected kind from a JSON reading fault, and joins a kind's prefix to the text only
 * when a message is asked for, leaving the stored text bare.
 */
#include "network/error.hpp"

namespace parimonde::network {

NetworkError::NetworkError(const support::json::Error& e)
    : kind_(Kind::Unexpected), text_(e.describe()) {}

std::string NetworkError::message() const {
  switch (kind_) {
    case Kind::Refused:
      return "the host refused: " + text_;
    case Kind::CannotReach:
      return "could not reach the host: " + text_;
    case Kind::Unexpected:
    case Kind::TooLong:
      break;
  }
  return "the host said something unexpected: " + text_;
}

}  // namespace parimonde::network

/*
 * Turns a network failure into this module's error: the sentence is kept word for word, and the
 * code starts as Internal, which only a refusal or an unreachable host replaces.
 */
#include "apps/desktop/gathering/error.hpp"

namespace parimonde::desktop::gathering {

using network::NetworkError;

GatheringError::GatheringError(const network::NetworkError& e)
    : code_(support::Code::Internal), sentence_(e.message()) {
  switch (e.kind()) {
    case NetworkError::Kind::Refused:
      code_ = support::Code::FailedPrecondition;
      break;
    case NetworkError::Kind::CannotReach:
      code_ = support::Code::Unavailable;
      break;
    case NetworkError::Kind::Unexpected:
    case NetworkError::Kind::TooLong:
      break;
  }
}

}  // namespace parimonde::desktop::gathering

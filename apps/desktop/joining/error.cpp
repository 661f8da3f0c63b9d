/*
 * Gives a JoiningError its sentence and its support::Code, each through a switch on the kind,
 * which alone tells which stored member holds anything of use.
 */
#include "apps/desktop/joining/error.hpp"

namespace parimonde::desktop::joining {

std::string JoiningError::message() const {
  switch (kind_) {
    case Kind::Poisoned:
      return std::string(support::kPoisoned);
    case Kind::NotJoined:
      return std::string(kNotJoined);
    case Kind::Io:
      return io_.message();
    case Kind::Network:
      return network_.message();
    case Kind::Said:
      return said_;
  }
  return std::string(support::kPoisoned);
}

support::Code code_of(const JoiningError& e) {
  using network::NetworkError;
  switch (e.kind()) {
    case JoiningError::Kind::Poisoned:
      return support::Code::Internal;
    case JoiningError::Kind::NotJoined:
      return support::Code::FailedPrecondition;
    case JoiningError::Kind::Io:
      // An Io error leaves the switch and takes the code support::code_of gives the system's error
      // after it.
      break;
    case JoiningError::Kind::Network:
      switch (e.network().kind()) {
        case NetworkError::Kind::Refused:
          return support::Code::FailedPrecondition;
        case NetworkError::Kind::CannotReach:
          return support::Code::Unavailable;
        case NetworkError::Kind::Unexpected:
        case NetworkError::Kind::TooLong:
          return support::Code::Internal;
      }
      // Reached only by a network kind outside the four above; without it such a value would fall
      // through into the Said case.
      return support::Code::Internal;
    case JoiningError::Kind::Said:
      return e.said_code();
  }
  return support::code_of(e.io());
}

}  // namespace parimonde::desktop::joining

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
  }
  return std::string(support::kPoisoned);
}

support::Code code_of(const JoiningError& e) {
  switch (e.kind()) {
    case JoiningError::Kind::Poisoned:
      return support::Code::Internal;
    case JoiningError::Kind::NotJoined:
      return support::Code::FailedPrecondition;
    case JoiningError::Kind::Io:
      break;
  }
  return support::code_of(e.io());
}

}  // namespace parimonde::desktop::joining

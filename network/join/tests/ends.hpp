// Both ends of one sealed channel, agreed as a knock agrees them.
#pragma once

#include "network/pairing/handshake.hpp"

namespace parimonde::network::join::testing {

struct Ends {
  pairing::Agreed judge;
  pairing::Agreed host;
};

inline Ends agree() {
  auto knocking = *pairing::Knocking::start("ABC123");
  auto answered = *pairing::answer_knock("ABC123", knocking.pake());
  auto knocked = *knocking.read_answer(answered.pake, answered.commitment, answered.proof);
  return {knocked.channel, answered.answered.channel};
}

}  // namespace parimonde::network::join::testing

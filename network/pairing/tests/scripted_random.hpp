// For tests: a random source that hands out given bytes, draw after draw, so a whole
// handshake can be replayed with fixed values; a draw it has no bytes for fails.
#pragma once

#include <deque>
#include <string>

#include "network/pairing/random.hpp"

namespace parimonde::network::pairing::testing {

class ScriptedRandom {
 public:
  // The draws, in order; each must be exactly as long as the draw it answers.
  explicit ScriptedRandom(std::deque<std::string> draws) {
    draws_() = std::move(draws);
    previous_ = replace_random_source(&draw);
  }
  ~ScriptedRandom() { replace_random_source(previous_); }
  ScriptedRandom(const ScriptedRandom&) = delete;
  ScriptedRandom& operator=(const ScriptedRandom&) = delete;

  std::size_t left() const { return draws_().size(); }

 private:
  static std::deque<std::string>& draws_() {
    static std::deque<std::string> d;
    return d;
  }
  static support::Result<void, support::RandomError> draw(std::span<std::uint8_t> out) {
    if (draws_().empty() || draws_().front().size() != out.size())
      return std::unexpected(support::RandomError{"no scripted bytes for this draw"});
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>(draws_().front()[i]);
    draws_().pop_front();
    return {};
  }
  RandomSource previous_;
};

}  // namespace parimonde::network::pairing::testing

/*
 * Stamps a fresh code with both ends of its life, one per clock, and no knocks yet.
 */
#include "network/host/codeword.hpp"

namespace parimonde::network::host {

Codeword Codeword::mint(std::string code, const Clocks& clocks) {
  const WallTime wall = clocks.wall();
  const Instant monotonic = clocks.monotonic();
  return Codeword{std::move(code), {}, wall + kLife, monotonic + kLife};
}

}  // namespace parimonde::network::host

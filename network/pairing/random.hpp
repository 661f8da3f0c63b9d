// The one source of random values of the network layer: the checked system source, which
// fails as a value. A failure stops the operation that needed the bytes; nothing is ever
// made from anything else.
#pragma once

#include <cstdint>
#include <span>

#include "network/error.hpp"
#include "support/random.hpp"

namespace parimonde::network::pairing {

// Fills `out`, or fails with "the secure random source failed: " and the system's sentence.
Result<void> random_fill(std::span<std::uint8_t> out);

// For tests: the source that random_fill draws from, process-wide; gives back the one it
// replaces. nullptr restores the system source.
using RandomSource = support::Result<void, support::RandomError> (*)(std::span<std::uint8_t>);
RandomSource replace_random_source(RandomSource source);

}  // namespace parimonde::network::pairing

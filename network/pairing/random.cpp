/*
 * Fills buffers from the system's random source, unless a test has put its own function in the
 * process-wide pointer.
 */
#include "network/pairing/random.hpp"

#include <atomic>

namespace parimonde::network::pairing {
namespace {

std::atomic<RandomSource> g_source{nullptr};

}  // namespace

Result<void> random_fill(std::span<std::uint8_t> out) {
  // Loaded once, so a replacement by another thread cannot slip a null in between the check and
  // the call.
  const RandomSource source = g_source.load(std::memory_order_acquire);
  auto drawn = source ? source(out) : support::random_bytes(out);
  if (!drawn)
    return std::unexpected(
        NetworkError::unexpected("the secure random source failed: " + drawn.error().message));
  return {};
}

RandomSource replace_random_source(RandomSource source) {
  return g_source.exchange(source, std::memory_order_acq_rel);
}

}  // namespace parimonde::network::pairing

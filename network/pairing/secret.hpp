// Fixed-size secret bytes (keys, scalars, numbers): wiped when they go, compared in time
// independent of where they differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <sodium.h>

namespace parimonde::network::pairing {

template <std::size_t N>
class Secret {
 public:
  Secret() = default;  // all zero
  explicit Secret(std::span<const std::uint8_t, N> bytes) {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
  }
  Secret(const Secret&) = default;
  Secret& operator=(const Secret&) = default;
  ~Secret() { sodium_memzero(bytes_, N); }

  static constexpr std::size_t size() { return N; }
  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }

  friend bool operator==(const Secret& a, const Secret& b) {
    return sodium_memcmp(a.bytes_, b.bytes_, N) == 0;
  }

 private:
  std::uint8_t bytes_[N] = {};
};

// Every key, scalar, number and nonce of the handshake is 32 bytes.
using Key = Secret<32>;

}  // namespace parimonde::network::pairing

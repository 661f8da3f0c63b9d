// For tests: bytes written as hexadecimal, as the published vectors write them.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "network/error.hpp"
#include "network/pairing/secret.hpp"

namespace parimonde::network::pairing::testing {

inline std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::string hex(std::string_view bytes) {
  return hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

inline Key key_of_hex(std::string_view text) {
  const std::string bytes = unhex(text);
  return Key(
      std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes.data()), 32));
}

}  // namespace parimonde::network::pairing::testing

namespace parimonde::network {

// How a failed expectation shows an error: its kind and its sentence.
inline void PrintTo(const NetworkError& e, std::ostream* os) {
  *os << "kind " << static_cast<int>(e.kind()) << ": " << e.message();
}

}  // namespace parimonde::network

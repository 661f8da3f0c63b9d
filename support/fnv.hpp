// FNV-1a 64, and the pair hash that breaks the last ties of every ordering that two
// machines must agree on.
#pragma once

#include <cstdint>
#include <string_view>

namespace parimonde::support {

inline constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

constexpr std::uint64_t fnv1a_extend(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

constexpr std::uint64_t fnv1a(std::string_view bytes) {
  return fnv1a_extend(kFnvOffsetBasis, bytes);
}

// FNV-1a over the id that sorts first (by bytes), 0xFF, the other id, 0xFF; symmetric.
constexpr std::uint64_t pair_hash(std::string_view a, std::string_view b) {
  if (b < a) std::swap(a, b);
  constexpr char ff[1] = {static_cast<char>(0xFF)};
  std::uint64_t h = fnv1a_extend(kFnvOffsetBasis, a);
  h = fnv1a_extend(h, std::string_view(ff, 1));
  h = fnv1a_extend(h, b);
  return fnv1a_extend(h, std::string_view(ff, 1));
}

}  // namespace parimonde::support

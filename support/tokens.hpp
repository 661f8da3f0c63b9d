// Token enumerations: an enumeration whose values are written as fixed words ("IMAGE",
// "by_name"). It takes part by specialising `TokenNames<E>` beside its declaration with
// `names`, its tokens in declaration order (enumerator i has token names[i]):
//   template <>
//   struct parimonde::support::TokenNames<Pairing> {
//     static constexpr std::array<std::string_view, 3> names{"by_name", "by_kind", "by_index"};
//   };
// Tokens are matched byte for byte: "image" or " IMAGE" never stand for IMAGE. The JSON
// forms (a string holding the token) are in support/json_tokens.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace parimonde::support {

template <class E>
struct TokenNames;  // specialised beside each enumeration

template <class E>
std::string_view token(E e) {
  return TokenNames<E>::names[static_cast<std::size_t>(e)];
}

// The enumerator spelled exactly `text`, or none.
template <class E>
std::optional<E> from_token(std::string_view text) {
  const auto& names = TokenNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace parimonde::support

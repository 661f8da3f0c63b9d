// The token rule for enumerations kept in TEXT columns, and the store's clock.
//
// A column holds the enumerator's bare upper-case name ("IMAGE"), as the model's JSON
// writer spells it without the quotes. Reading takes the text exactly as stored: no
// trimming, no case folding, no fallback. "image", " IMAGE" or "" fail with Corrupt,
// whose text is the JSON reader's message naming the text met and the names accepted.
// An enumeration E takes part by specialising model::TokenNames<E> (store/model/codec.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/error.hpp"
#include "store/model/codec.hpp"

namespace parimonde::store {

// The token to store for `value`; Corrupt only for a value outside the enumeration.
template <class E>
Result<std::string> as_token(E value) {
  const auto& names = model::TokenNames<E>::names;
  const auto i = static_cast<std::size_t>(value);
  if (i >= names.size())
    return std::unexpected(
        StoreError::corrupt("enumeration value " + std::to_string(i) + " has no token"));
  return std::string(names[i]);
}

// The enumerator a column's text names, or Corrupt.
template <class E>
Result<E> from_token(std::string_view text) {
  // The stored tokens are matched in place; only a refusal is worded by the JSON reader.
  if (const std::optional<E> known = support::from_token<E>(text)) return *known;
  const support::json::Value quoted = std::string(text);
  auto value = model::read_token<E>(quoted);
  if (!value) return std::unexpected(StoreError(value.error()));
  return *value;
}

// Milliseconds since the Unix epoch, 0 when the clock reads earlier. Every stored time
// is read from here, once per write.
std::int64_t now_millis();

}  // namespace parimonde::store

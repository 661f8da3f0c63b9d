// The JSON form of a token enumeration (support/tokens.hpp): a string holding the token.
// A refusal names the text met and lists the tokens.
#pragma once

#include <span>
#include <string_view>

#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/tokens.hpp"

namespace parimonde::support::json {

// A JSON string holding one of E's tokens; anything else is refused.
template <class E>
Result<E> read_token(const Value& v) {
  return static_cast<E>(TRY(as_token(v, std::span<const std::string_view>(TokenNames<E>::names))));
}

template <class E>
void write_token(Writer& w, E e) {
  w.string(token(e));
}

}  // namespace parimonde::support::json

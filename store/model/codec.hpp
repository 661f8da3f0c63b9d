// Shared pieces of the model's JSON forms: token enumerations, optional values and lists
// of two-element arrays.
//
// A token enumeration E specialises `TokenNames<E>` with `names`, its tokens in declaration
// order (enumerator i has token names[i]). Tokens are read byte for byte: "image" or
// " IMAGE" never stand for IMAGE, and a refusal names the text met and lists the tokens.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::store::model {

namespace json = support::json;

template <class E>
struct TokenNames;  // specialised beside each enumeration

template <class E>
std::string_view token(E e) {
  return TokenNames<E>::names[static_cast<std::size_t>(e)];
}

// The enumerator spelled exactly `text`, for token columns of the store.
template <class E>
std::optional<E> from_token(std::string_view text) {
  const auto& names = TokenNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

// A JSON string holding one of E's tokens; anything else is refused.
template <class E>
json::Result<E> read_token(const json::Value& v) {
  auto i = json::as_token(v, std::span<const std::string_view>(TokenNames<E>::names));
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<E>(*i);
}

template <class E>
void write_token(json::Writer& w, E e) {
  w.string(token(e));
}

// An optional member: nullptr (key absent) and JSON null both read as none.
template <class Reader>
auto read_optional(const json::Value* v, Reader&& reader) -> json::Result<
    std::optional<typename std::invoke_result_t<Reader, const json::Value&>::value_type>> {
  using T = typename std::invoke_result_t<Reader, const json::Value&>::value_type;
  if (v == nullptr || v->is_null()) return std::optional<T>();
  auto out = std::forward<Reader>(reader)(*v);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::optional<T>(std::move(*out));
}

// A JSON array; each element must be an array of exactly two values, handed to
// `pair_reader(first, second)` (returning json::Result<P>). The pairs keep their order.
template <class PairReader>
auto read_pair_list(const json::Value& v, PairReader&& pair_reader)
    -> json::Result<std::vector<typename std::invoke_result_t<PairReader, const json::Value&,
                                                              const json::Value&>::value_type>> {
  using P =
      typename std::invoke_result_t<PairReader, const json::Value&, const json::Value&>::value_type;
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<P> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    if (!element.is_array())
      return std::unexpected(json::invalid_type(element, "a tuple of size 2"));
    if (element.size() != 2)
      return std::unexpected(json::invalid_length(element.size(), "a tuple of size 2", &element));
    auto pair = pair_reader(element[0], element[1]);
    if (!pair) return std::unexpected(std::move(pair.error()));
    out.push_back(std::move(*pair));
  }
  return out;
}

// A JSON array whose every element is read by `reader`, in order.
template <class Reader>
auto read_list(const json::Value& v, Reader&& reader) -> json::Result<
    std::vector<typename std::invoke_result_t<Reader, const json::Value&>::value_type>> {
  using T = typename std::invoke_result_t<Reader, const json::Value&>::value_type;
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto item = reader(element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace parimonde::store::model

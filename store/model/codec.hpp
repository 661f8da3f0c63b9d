// Shared pieces of the model's JSON forms: token enumerations, optional values and lists
// of two-element arrays.
//
// A token enumeration E specialises `TokenNames<E>` (support/tokens.hpp) with `names`, its
// tokens in declaration order. Tokens are read byte for byte: "image" or " IMAGE" never
// stand for IMAGE, and a refusal names the text met and lists the tokens.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/json_tokens.hpp"
#include "support/json_write.hpp"
#include "support/tokens.hpp"

namespace parimonde::store::model {

namespace json = support::json;

// Token enumerations: the tree's one token table (support/tokens.hpp) and its JSON form,
// under the names the model's readers use. A model enumeration specialises
// model::TokenNames<E> beside its declaration.
using support::from_token;
using support::token;
using support::TokenNames;
using support::json::read_token;
using support::json::write_token;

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

// Strict JSON reading shared by every module.
//
// `parse` reads a whole text into a `Value` and refuses what a lenient parser would
// quietly accept: a key repeated in one object ("duplicate field `k`"), nesting 128 deep
// ("recursion limit exceeded"; 127 levels are read, skipped members too), anything but
// white space after the value ("trailing characters"). Readers that skip unknown keys,
// repeated ones included, parse with Repeats::Kept and refuse a repeated known key
// themselves (read_members does). Syntax faults carry the line (from 1) and the byte column
// at which scanning stopped, worded like "EOF while parsing a value".
//
// Record readers work on a parsed `Value` through `Fields` and the `as_*` extractors. Their
// errors name the node where the fault was noticed; `read_text` turns that node into the
// position just past it in the text, so a record read from a whole text reports
// "missing field `kind` at line 1 column 14" while one read from an in-memory value
// reports the description alone (line 0).
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_fwd.hpp"

namespace parimonde::support::json {

// What `parse` does with a key met twice in one object.
enum class Repeats {
  Refused,  // "duplicate field `k`", at the repeated key
  Kept,     // every member kept in text order, each with its position
};

// A parsed text: the root value and where each node ended in the text.
class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Value& root() const;
  // The root of a document owned by a reader that takes values out of its nodes (a long
  // string moved on rather than copied); positions stay valid while no node is added or
  // removed.
  Value& editable_root();
  Value take_root();  // leaves the document empty; positions are lost
  // Line and column just past `node` in the text; {0, 0} when the node is not from this text.
  std::pair<std::uint64_t, std::uint64_t> end_of(const Value* node) const;
  // Gives `e` the position of its node when it has none yet (that of the root when it
  // names no node of this text: the reader was handed the root).
  Error locate(Error e) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend Result<Document> parse(std::string_view text, Repeats repeats);
};

// Reads a whole text strictly (see the file comment).
Result<Document> parse(std::string_view text, Repeats repeats = Repeats::Refused);

// Parses `text` and hands the root to `reader` (a callable `Result<T>(const Value&)`),
// giving a data fault the position of the node it names.
template <class Reader>
auto read_text(std::string_view text, Reader&& reader, Repeats repeats = Repeats::Refused)
    -> std::invoke_result_t<Reader, const Value&> {
  auto doc = parse(text, repeats);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto out = std::forward<Reader>(reader)(doc->root());
  if (!out) return std::unexpected(doc->locate(std::move(out.error())));
  return out;
}

// Error sentences in the wording every stored record and message uses.
Error missing_field(std::string_view key, const Value* at = nullptr);
Error duplicate_field(std::string_view key, const Value* at = nullptr);
// "unknown variant `x`, expected one of `a`, `b`, `c`" ("expected `a`" for one name,
// "expected `a` or `b`" for two, "there are no variants" for none).
Error unknown_variant(std::string_view got, std::span<const std::string_view> expected,
                      const Value* at = nullptr);
Error unknown_variant(std::string_view got, std::initializer_list<std::string_view> expected,
                      const Value* at = nullptr);
// "invalid type: {what the value is}, expected {expected}", e.g.
// "invalid type: string \"x\", expected u32", "invalid type: null, expected a string".
Error invalid_type(const Value& got, std::string_view expected);
// "invalid value: {what the value is}, expected {expected}", e.g.
// "invalid value: integer `-1`, expected u32".
Error invalid_value(const Value& got, std::string_view expected);
// "invalid length {n}, expected {expected}".
Error invalid_length(std::size_t n, std::string_view expected, const Value* at = nullptr);
Error custom(std::string message, const Value* at = nullptr);
// How a value is named inside the sentences above: "null", "boolean `true`",
// "integer `3`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected(const Value& v);

// The members of one JSON object, looked up by exact key. Repeated keys reach here only
// from a text parsed with Repeats::Kept; lookup then finds the first.
class Fields {
 public:
  // Refused with invalid_type(v, expecting) unless `v` is an object.
  static Result<Fields> of(const Value& v, std::string_view expecting);

  const Value& self() const { return *object_; }
  // The member's value, or nullptr when the key is absent.
  const Value* get(std::string_view key) const;
  // The member's value; refused as missing_field(key) (noticed at this object) when absent.
  Result<const Value*> require(std::string_view key) const;
  // The member's value, or nullptr when absent or JSON null (an optional field).
  const Value* optional(std::string_view key) const;

 private:
  explicit Fields(const Value* object) : object_(object) {}
  const Value* object_;
};

// Typed extractors; each refuses another JSON type with invalid_type and an integer out
// of range with invalid_value, naming the expected type as "a string", "a boolean",
// "i64", "u64", "u32", "u16", "u8", "f64", "f32".
Result<std::string> as_string(const Value& v);
Result<bool> as_bool(const Value& v);
Result<std::int64_t> as_i64(const Value& v);
Result<std::uint64_t> as_u64(const Value& v);
Result<std::uint32_t> as_u32(const Value& v);
Result<std::uint16_t> as_u16(const Value& v);
Result<std::uint8_t> as_u8(const Value& v);
// Any JSON number; refused when it is not finite.
Result<double> as_f64(const Value& v);
// Any JSON number narrowed to 32 bits; refused when the narrowed value is not finite
// (1e39 would become infinity and could never be written back).
Result<float> as_f32(const Value& v);
Result<std::vector<std::string>> as_string_list(const Value& v);
// The position of `v` (a JSON string) in `tokens`, byte for byte; otherwise
// unknown_variant listing `tokens`, or invalid_type(v, "variant identifier").
Result<std::size_t> as_token(const Value& v, std::span<const std::string_view> tokens);
Result<std::size_t> as_token(const Value& v, std::initializer_list<std::string_view> tokens);

}  // namespace parimonde::support::json

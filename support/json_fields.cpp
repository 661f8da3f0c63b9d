// Member lookup and the typed extractors over a parsed value.
#include <cmath>
#include <limits>

#include "support/json.hpp"

namespace parimonde::support::json {

// The result keeps a bare pointer to `v`, so `v` must outlive it. The object check made here is
// what lets `get` take the object by reference without testing again; on another JSON type that
// access would throw.
Result<Fields> Fields::of(const Value& v, std::string_view expecting) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, expecting));
  return Fields(&v);
}

// An ordered object keeps its members as a list in insertion order, so this is a linear scan that
// costs more the later the key stands. The pointer returned leads into the object itself and is
// good only while that object is neither changed nor destroyed.
const Value* Fields::get(std::string_view key) const {
  for (const auto& [k, value] : object_->get_ref<const Value::object_t&>())
    if (k == key) return &value;
  return nullptr;
}

Result<const Value*> Fields::require(std::string_view key) const {
  if (const Value* v = get(key)) return v;
  return std::unexpected(missing_field(key, object_));
}

const Value* Fields::optional(std::string_view key) const {
  const Value* v = get(key);
  // A member written as null gives the same answer as no member. A caller that must tell the two
  // apart needs `get`.
  return v && !v->is_null() ? v : nullptr;
}

// Extractors

Result<std::string> as_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> as_bool(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

namespace {

// An integer within [lo, hi]; a float, or any other type, is refused as the wrong type.
template <class T>
Result<T> integer(const Value& v, std::string_view name) {
  // The unsigned test has to come first, because is_number_integer is true for unsigned values as
  // well. Read as signed, 18446744073709551615 would become -1 and be refused for u64.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // For i64 this bound refuses 9223372036854775808, which fits 64 unsigned bits but would turn
    // negative in the cast below.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(invalid_value(v, name));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast: -1 converted to 64 unsigned bits is the largest u64
      // and would pass the upper bound.
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
        return std::unexpected(invalid_value(v, name));
    } else {
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
        return std::unexpected(invalid_value(v, name));
    }
    return static_cast<T>(n);
  }
  // Floats end here even when they are whole, so 3.0 is refused as u32 with invalid_type, not
  // invalid_value.
  return std::unexpected(invalid_type(v, name));
}

}  // namespace

Result<std::int64_t> as_i64(const Value& v) { return integer<std::int64_t>(v, "i64"); }
Result<std::uint64_t> as_u64(const Value& v) { return integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> as_u32(const Value& v) { return integer<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> as_u16(const Value& v) { return integer<std::uint16_t>(v, "u16"); }
Result<std::uint8_t> as_u8(const Value& v) { return integer<std::uint8_t>(v, "u8"); }

Result<double> as_f64(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  // Integers are accepted and converted, which rounds beyond 2^53: 9007199254740993 reads as
  // 9007199254740992.
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::unexpected(invalid_value(v, "f64"));
  return d;
}

Result<float> as_f32(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
  // Half a unit in the last place above the largest float: from there on, rounding to 32
  // bits gives infinity.
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kOverflow = kMax + 0x1p103;
  const double d = v.get<double>();
  // The bound itself is refused too, since a tie rounds to the even neighbour, which here is
  // infinity.
  if (!std::isfinite(d) || std::fabs(d) >= kOverflow)
    return std::unexpected(invalid_value(v, "f32"));
  // Values between the largest float and the overflow bound are pinned to the largest float with
  // their sign kept. 3.4028235e38, the shortest text of that float, is slightly above it as a
  // double and has to read back.
  if (std::fabs(d) > kMax) return static_cast<float>(std::copysign(kMax, d));
  return static_cast<float>(d);
}

Result<std::vector<std::string>> as_string_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // The first item that is not a string refuses the whole list, and the error names that item
    // rather than the array.
    auto s = as_string(item);
    if (!s) return std::unexpected(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

// The answer is an index, which read_token casts straight to an enumerator, so the order of
// `tokens` carries meaning.
Result<std::size_t> as_token(const Value& v, std::span<const std::string_view> tokens) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "variant identifier"));
  const auto& s = v.get_ref<const std::string&>();
  for (std::size_t k = 0; k < tokens.size(); ++k)
    if (tokens[k] == s) return k;
  return std::unexpected(unknown_variant(s, tokens, &v));
}

Result<std::size_t> as_token(const Value& v, std::initializer_list<std::string_view> tokens) {
  return as_token(v, std::span<const std::string_view>(tokens.begin(), tokens.size()));
}

}  // namespace parimonde::support::json

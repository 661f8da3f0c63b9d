// JSON writing with exact bytes: compact, keys in the order written, numbers as the
// shortest text that reads back to the same value (a 32-bit 0.1 writes 0.1), a number
// that is not finite as null, and strings escaped as \" \\ \b \f \n \r \t, other control
// characters as \u00XX with lower-case hex, everything else (solidus, non-ASCII) as is.
// Bytes that are not well-formed UTF-8 are written as U+FFFD (one for each longest broken
// start of a character), so that every text written reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json.hpp"

namespace parimonde::support::json {

// Appends tokens to one text; commas and colons are placed by the writer. The caller
// keeps the nesting balanced.
class Writer {
 public:
  Writer() = default;
  // A writer that keeps only the length of what it is given (`size`): the exact size to
  // `reserve` before the same tokens are written for real.
  static Writer measuring();

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& boolean(bool b);
  Writer& null();
  Writer& number(std::int64_t n);
  Writer& number(std::uint64_t n);
  Writer& number(int n) { return number(static_cast<std::int64_t>(n)); }
  Writer& number(unsigned n) { return number(static_cast<std::uint64_t>(n)); }
  Writer& number(double d);
  Writer& number(float f);  // shortest text for the 32-bit value
  // A whole value, written by the same rules (floats as doubles).
  Writer& value(const Value& v);
  // Text already in this writer's form (a nested record's own writer output).
  Writer& raw(std::string_view json);
  // The same for each of `pieces` in turn, copied in among threads when they are megabytes:
  // a long text written in shares on threads is not then copied through one core.
  Writer& raw_all(std::span<const std::string> pieces);
  // The value, or null when there is none: a text as a string, a flag as a boolean, a
  // number as a number, a JSON value as itself, a record through its own writer (a
  // `write(Writer&)` member, or a `write(Writer&, const T&)` found by lookup).
  template <class T>
  Writer& optional(const std::optional<T>& v) {
    if (!v) return null();
    return present(*v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  std::size_t size() const { return counted_ + out_.size(); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  template <class T>
  Writer& present(const T& v) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      return boolean(v);
    } else if constexpr (std::is_arithmetic_v<T>) {
      return number(v);
    } else if constexpr (std::is_same_v<T, Value>) {
      return value(v);
    } else if constexpr (requires { v.write(*this); }) {
      v.write(*this);
      return *this;
    } else {
      write(*this, v);
      return *this;
    }
  }
  void separate();
  void append_text(std::string_view s);
  std::string out_;
  std::size_t counted_ = 0;  // what a measuring writer no longer holds
  bool measuring_ = false;
  bool need_comma_ = false;
  bool after_key_ = false;
};

// One value as compact text.
std::string write(const Value& v);

// The compact text of a record that has a `write(Writer&, const T&)` found by lookup.
template <class T>
std::string text_of(const T& record) {
  Writer w;
  write(w, record);
  return w.take();
}
// The text that `write(Writer&)` gives, written once into a buffer measured beforehand:
// a large text (a command carrying a document) is never copied while it grows.
template <class Write>
std::string sized_text(const Write& write) {
  Writer measure = Writer::measuring();
  write(measure);
  Writer w;
  w.reserve(measure.size());
  write(w);
  return w.take();
}

// A string with quotes and escapes, as above.
void append_string(std::string& out, std::string_view s);

}  // namespace parimonde::support::json

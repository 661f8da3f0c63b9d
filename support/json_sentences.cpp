// The sentences of the record readers, in the wording every stored record and message
// uses, and the description of a value found.
#include <fmt/format.h>

#include "support/debug_text.hpp"
#include "support/json.hpp"
#include "support/json_number.hpp"
#include "support/utf8.hpp"

namespace parimonde::support::json {

// Lines count from 1, so 0 is free to mean that no position is known.
std::string Error::describe() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// Line and column start at 0 and only the node is recorded; Document::locate supplies the position
// later. The node is not owned, so it must still be alive when the error is located.
Error missing_field(std::string_view key, const Value* at) {
  return Error{fmt::format("missing field `{}`", key), 0, 0, at};
}

Error duplicate_field(std::string_view key, const Value* at) {
  return Error{fmt::format("duplicate field `{}`", key), 0, 0, at};
}

// The names appear in the order of `expected`, so reordering a token table changes the message.
// Only the text that was met goes through `shortened`; the expected names are listed whole.
Error unknown_variant(std::string_view got, std::span<const std::string_view> expected,
                      const Value* at) {
  std::string message = fmt::format("unknown variant `{}`, ", shortened(got));
  switch (expected.size()) {
    case 0:
      message += "there are no variants";
      break;
    case 1:
      message += fmt::format("expected `{}`", expected[0]);
      break;
    case 2:
      message += fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
      break;
    default:
      message += "expected one of ";
      for (std::size_t k = 0; k < expected.size(); ++k) {
        if (k > 0) message += ", ";
        message += fmt::format("`{}`", expected[k]);
      }
  }
  return Error{std::move(message), 0, 0, at};
}

Error unknown_variant(std::string_view got, std::initializer_list<std::string_view> expected,
                      const Value* at) {
  return unknown_variant(got, std::span<const std::string_view>(expected.begin(), expected.size()),
                         at);
}

// The value found is also the node of the error, so the position reported is just past that value
// and not past the object or array around it.
Error invalid_type(const Value& got, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", unexpected(got), expected), 0, 0, &got};
}

Error invalid_value(const Value& got, std::string_view expected) {
  return Error{fmt::format("invalid value: {}, expected {}", unexpected(got), expected), 0, 0,
               &got};
}

// Takes a count instead of a value, so the node has to be passed separately; without one the error
// carries no node of its own.
Error invalid_length(std::size_t n, std::string_view expected, const Value* at) {
  return Error{fmt::format("invalid length {}, expected {}", n, expected), 0, 0, at};
}

Error custom(std::string message, const Value* at) { return Error{std::move(message), 0, 0, at}; }


// Scalars are described with their content, arrays and objects by kind alone, so the sentence does
// not grow with the size of a container.
std::string unexpected(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Signed and unsigned numbers are each fetched in their own type; through the signed one,
    // 18446744073709551615 would be shown as -1.
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_float:
      // A whole float keeps its fraction here, which makes a refusal understandable: 3.0 read as
      // u32 gives "invalid type: floating point `3.0`, expected u32".
      return fmt::format("floating point `{}`", display_float(v.get<double>()));
    case Value::value_t::string:
      // Shortening works on the raw text and quoting comes after it, so the closing quote and the
      // escapes are not subject to the cut.
      return "string " + debug_quoted(shortened(v.get_ref<const std::string&>()));
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
      return "byte array";
    case Value::value_t::discarded:
      break;
  }
  return "unit value";
}

}  // namespace parimonde::support::json

// AttrValue: the typed value of one attribute of a candidate, one of ten kinds.
//
// JSON form, written compactly: {"type":<tag>,"value":<payload>}, e.g.
// {"type":"currency","value":{"minor_units":1234,"code":"GBP"}}. Reading takes "type" and
// "value" in either order, skips other keys, and also takes the two-element array
// [<tag>, <payload>]. Every refusal is the JSON reader's error; nothing is read in part.
//
// Money is held in hundredths of the currency's unit for every code alike (500 yen is
// minor_units 50000, "JPY"). A number must be finite: JSON has no form for any other, so
// a non-finite number would be written as null and could not be read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::store::model {

class AttrValue {
 public:
  // Declaration order is the tag order: "text", "long_text", "number", "currency",
  // "duration", "date", "boolean", "enum", "rating", "url".
  enum class Kind : std::uint8_t {
    Text,
    LongText,
    Number,
    Currency,
    Duration,
    Date,
    Boolean,
    Enum,
    Rating,
    Url,
  };

  struct Currency {
    std::int64_t minor_units = 0;  // hundredths of the unit, signed
    std::string code;              // an ISO 4217 letter code; readers accept any text
    bool operator==(const Currency&) const = default;
  };
  struct Duration {
    std::int64_t seconds = 0;
    bool operator==(const Duration&) const = default;
  };
  struct Rating {
    std::uint8_t value = 0;  // not required to stay at or below out_of
    std::uint8_t out_of = 0;
    bool operator==(const Rating&) const = default;
  };

  // Alternative i is the payload of Kind i.
  using Payload = std::variant<std::string, std::string, double, Currency, Duration, std::string,
                               bool, std::string, Rating, std::string>;

  AttrValue() = default;  // an empty text value

  static AttrValue text(std::string s) { return make<Kind::Text>(std::move(s)); }
  static AttrValue long_text(std::string s) { return make<Kind::LongText>(std::move(s)); }
  static AttrValue number(double d) { return make<Kind::Number>(d); }
  static AttrValue currency(std::int64_t minor_units, std::string code) {
    return make<Kind::Currency>(Currency{minor_units, std::move(code)});
  }
  static AttrValue duration(std::int64_t seconds) {
    return make<Kind::Duration>(Duration{seconds});
  }
  static AttrValue date(std::string s) { return make<Kind::Date>(std::move(s)); }
  static AttrValue boolean(bool b) { return make<Kind::Boolean>(b); }
  static AttrValue enumeration(std::string s) { return make<Kind::Enum>(std::move(s)); }
  static AttrValue rating(std::uint8_t value, std::uint8_t out_of) {
    return make<Kind::Rating>(Rating{value, out_of});
  }
  static AttrValue url(std::string s) { return make<Kind::Url>(std::move(s)); }

  // Reads money out of a piece of text (see attr_value_text.hpp): a currency value, or a
  // text value holding `text` unchanged. Never fails; keeps no state.
  static AttrValue from_text(std::string_view text);

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }

  // The payload when the value is of kind K, else nullptr; e.g. get_if<Kind::Currency>().
  template <Kind K>
  const auto* get_if() const {
    return std::get_if<static_cast<std::size_t>(K)>(&payload_);
  }
  // The text of the five text kinds (text, long_text, date, enum, url), else nullptr.
  const std::string* text_payload() const;

  // Payloads compare by value; numbers as floating point (-0 equals 0, NaN equals nothing).
  bool operator==(const AttrValue&) const = default;

 private:
  template <Kind K, class T>
  static AttrValue make(T&& v) {
    AttrValue out;
    out.payload_.template emplace<static_cast<std::size_t>(K)>(std::forward<T>(v));
    return out;
  }

  Payload payload_;
};

// The kind's tag: "text", "long_text", … "url".
std::string_view kind_token(AttrValue::Kind kind);

// Writes the compact object of the file comment.
void write(support::json::Writer& w, const AttrValue& v);
std::string json_text(const AttrValue& v);
// The same form as a generic JSON value ("type" then "value"), for answers built as trees.
support::json::Value json_value(const AttrValue& v);

// Reads an AttrValue from a parsed value (a member of a larger record, an argument).
support::json::Result<AttrValue> read_attr_value(const support::json::Value& v);
// Reads a whole text (a store column): only white space may follow the value.
support::json::Result<AttrValue> parse_attr_value(std::string_view text);

}  // namespace parimonde::store::model

// Reading the attributes of a start tag byte by byte, without the XML reader's attribute
// parser, so that a guard sees every claim a hostile tag makes: names written twice, with
// a prefix or with odd bytes in them; and the numbers and texts read out of their values.
// Nothing here allocates but `unescaped`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

struct RawAttribute {
  std::string_view name;   // up to the "=", without white space after it; may be empty
  std::string_view value;  // between the quotes, not unescaped
  bool malformed = false;  // a piece without "=" or without a quoted value; nothing follows
};

// The attributes of a tag's bytes after the element name. A value whose quote is never
// closed runs to the end. Views into `region`, which must outlive the scanner.
class RawAttributes {
 public:
  explicit RawAttributes(std::string_view region) : region_(region) {}
  // The next pair or malformed mark; nothing at the end and after a malformed mark.
  std::optional<RawAttribute> next();

 private:
  std::string_view region_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

struct RawValue {
  enum class Kind { found, absent, malformed };
  Kind kind = Kind::absent;
  std::string_view value;
};

// The raw value of the first attribute named exactly `name`.
RawValue raw_attribute(std::string_view region, std::string_view name);

// Valid UTF-8 with the five predefined entities and character references resolved; nothing
// for other bytes, another entity, an "&" without ";" or a bad character reference.
std::optional<std::string> unescaped(std::string_view bytes);

// A raw value as text: unescaped, or when that fails its bytes with invalid UTF-8 repaired.
std::string value_text(std::string_view raw);
// The text of the first attribute named exactly `name`; empty when there is none.
std::string attribute_text(std::string_view region, std::string_view name);

// The largest unsigned number claimed by an attribute of local name `name`, found both by
// the XML reader's attribute parser and by the raw scanner; values are unescaped and
// trimmed, "+" is allowed, anything else (a sign, no digits, an overflow) is no number.
std::optional<std::uint64_t> largest(std::string_view region, std::string_view name);

struct Count {
  enum class Kind { absent, value, unreadable };
  Kind kind = Kind::absent;
  std::uint64_t value = 0;
  bool operator==(const Count&) const = default;
};

// A count the file writes under `qualified`: the first such attribute must be a plain
// decimal number (unescaped first when asked, never trimmed), else it is unreadable; the
// answer is the larger of it and what `largest` finds under the local name.
Count count(std::string_view region, std::string_view qualified, bool unescape_first);

}  // namespace parimonde::ingest

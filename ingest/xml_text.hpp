// Names and escapes of XML text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

// The part of a qualified name after its first ":", or the whole name without one.
std::string_view local_name(std::string_view qualified);

// What the reference "&name;" stands for: "lt", "gt", "amp", "apos" and "quot", and the
// character references "#" + decimal digits and "#x" + hexadecimal digits to a Unicode
// scalar value other than U+0000. Nothing for anything else.
std::optional<std::string> xml_reference(std::string_view name);

// The raw bytes with every reference resolved as xml_reference does; nothing when a
// reference cannot be resolved or an "&" has no ";" after it.
std::optional<std::string> xml_unescape(std::string_view raw);

}  // namespace parimonde::ingest

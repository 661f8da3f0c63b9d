/*
 * Joins an identifier's type name and its quoted text for debug output.
 */
#include "kernel/ids.hpp"

#include "support/debug_text.hpp"

namespace parimonde::kernel {

std::string debug_identifier(std::string_view type_name, std::string_view text) {
  std::string out(type_name);
  out += '(';
  // The quotes come from this call; type_name above goes in unescaped.
  out += support::debug_quoted(text);
  out += ')';
  return out;
}

}  // namespace parimonde::kernel

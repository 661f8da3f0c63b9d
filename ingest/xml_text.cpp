/*
 * Turns stored XML names and text into plain values. xml_unescape copies text and hands what
 * stands between each "&" and ";" to xml_reference, which knows five named entities and numeric
 * references.
 */
#include "ingest/xml_text.hpp"

#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {

// Cuts at the first colon, so "w:p" gives "p"; a name without one comes back whole. The result is
// a view into the argument.
std::string_view local_name(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::optional<std::string> xml_reference(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "apos") return "'";
  if (name == "quot") return "\"";
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  // "#x41" passes on "41" in base 16, "#65" passes on "65" in base 10.
  const bool hex = name.starts_with('x');
  if (hex) name.remove_prefix(1);
  const auto c = support::code_point_from_digits(name, hex ? 16 : 10);
  if (!c) return std::nullopt;
  std::string out;
  support::append_utf8(out, *c);
  return out;
}

std::optional<std::string> xml_unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    const auto semi = raw.find(';', amp + 1);
    // One unresolved reference fails the whole text, and nothing partial is returned.
    if (semi == std::string_view::npos) return std::nullopt;
    const auto resolved = xml_reference(raw.substr(amp + 1, semi - amp - 1));
    if (!resolved) return std::nullopt;
    out += *resolved;
    // Continues behind the semicolon and does not scan the replacement again, so "&amp;lt;" gives
    // "&lt;" and not "<".
    i = semi + 1;
  }
  return out;
}

}  // namespace parimonde::ingest

/*
 * Builds the base address of a host and reads and writes its JSON form. The address is chosen in
 * order: a whole IPv6 address gets brackets, one with a zone gets brackets and percent-encoding,
 * and whatever remains is written as it stands. Reading takes an array by position or an object by
 * name, and both go through the same string and u16 checks.
 */
#include "network/where.hpp"

#include <arpa/inet.h>

#include <fmt/core.h>

#include "support/json.hpp"
#include "support/json_members.hpp"
#include "support/json_write.hpp"

namespace parimonde::network {
namespace {

bool is_ipv6(const std::string& text) {
  in6_addr a{};
  return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The bracketed literal of an address with a zone, percent-encoded, or empty when `host`
// is not one.
std::string zoned_literal(const std::string& host) {
  const auto cut = host.find('%');
  // "fe80::1%" has an empty zone and "judge%1" no IPv6 address before the "%"; both give the empty
  // result.
  if (cut == std::string::npos || cut + 1 == host.size() || !is_ipv6(host.substr(0, cut)))
    return {};
  std::string out = "[" + host.substr(0, cut) + "%25";
  for (std::size_t i = cut + 1; i < host.size(); ++i) {
    // Unsigned, so a byte above 0x7F formats as two hex digits: 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(host[i]);
    if (unreserved(c))
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out + "]";
}

}  // namespace

std::string Where::url() const {
  if (is_ipv6(host)) return fmt::format("http://[{}]:{}", host, port);
  if (auto zoned = zoned_literal(host); !zoned.empty())
    return fmt::format("http://{}:{}", zoned, port);
  return fmt::format("http://{}:{}", host, port);
}

void write(support::json::Writer& w, const Where& where) {
  w.begin_object().key("host").string(where.host).key("port").number(unsigned{where.port});
  w.end_object();
}

support::json::Result<Where> read_where(const support::json::Value& v) {
  namespace json = support::json;
  Where out;
  if (v.is_array()) {
    // Checked before v[0] and v[1] are read.
    if (v.size() != 2)
      return std::unexpected(json::invalid_length(v.size(), "a tuple of size 2", &v));
    out.host = TRY(json::as_string(v[0]));
    out.port = TRY(json::as_u16(v[1]));
    return out;
  }
  TRY(json::read_members(v, "struct Where",
                         {{"host", json::Presence::Required, json::into(out.host, json::as_string)},
                          {"port", json::Presence::Required, json::into(out.port, json::as_u16)}}));
  return out;
}

}  // namespace parimonde::network

#include "network/pairing/sealed.hpp"

#include "support/debug_text.hpp"
#include "support/json.hpp"
#include "support/json_members.hpp"
#include "support/json_write.hpp"

namespace parimonde::network::pairing {

namespace json = support::json;

void Sealed::write(json::Writer& w) const {
  w.begin_object().key("nonce").string(nonce).key("body").string(body).end_object();
}

std::string Sealed::text() const {
  // Base64 needs no escapes, so the text is built directly, once.
  std::string out;
  out.reserve(nonce.size() + body.size() + 22);
  out += "{\"nonce\":";
  json::append_string(out, nonce);
  out += ",\"body\":";
  json::append_string(out, body);
  out += '}';
  return out;
}

std::string Sealed::debug() const {
  return "Sealed { nonce: " + support::debug_quoted(nonce) +
         ", body: " + support::debug_quoted(body) + " }";
}

json::Result<Sealed> read_sealed(const json::Value& v) {
  Sealed out;
  if (v.is_array()) {
    if (v.size() != 2)
      return std::unexpected(
          json::invalid_length(v.size(), "struct Sealed with 2 elements", &v));
    out.nonce = TRY(json::as_string(v[0]));
    out.body = TRY(json::as_string(v[1]));
    return out;
  }
  TRY(json::read_members(
      v, "struct Sealed",
      {{"nonce", json::Presence::Required, json::into(out.nonce, json::as_string)},
       {"body", json::Presence::Required, json::into(out.body, json::as_string)}}));
  return out;
}

json::Result<Sealed> read_sealed_text(std::string_view text) {
  return json::read_text(text, read_sealed);
}

}  // namespace parimonde::network::pairing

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

namespace {

// The text of a string node, moved out of it when the node may be taken from (a body of
// many megabytes is then not copied).
json::Result<std::string> take_string(const json::Value& v, bool take) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  if (!take) return v.get_ref<const std::string&>();
  return std::move(const_cast<json::Value&>(v).get_ref<std::string&>());
}

json::Result<Sealed> read(const json::Value& v, bool take) {
  Sealed out;
  if (v.is_array()) {
    if (v.size() != 2)
      return std::unexpected(json::invalid_length(v.size(), "struct Sealed with 2 elements", &v));
    out.nonce = TRY(take_string(v[0], take));
    out.body = TRY(take_string(v[1], take));
    return out;
  }
  auto text = [take](std::string& slot) {
    return [&slot, take](const json::Value& m) -> json::Result<void> {
      slot = TRY(take_string(m, take));
      return {};
    };
  };
  TRY(json::read_members(v, "struct Sealed",
                         {{"nonce", json::Presence::Required, text(out.nonce)},
                          {"body", json::Presence::Required, text(out.body)}}));
  return out;
}

}  // namespace

json::Result<Sealed> read_sealed(const json::Value& v) { return read(v, false); }

json::Result<Sealed> read_sealed_text(std::string_view text) {
  auto doc = json::parse(text, json::Repeats::Kept);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The document is this reader's own, so its strings are moved out of it.
  auto out = read(doc->editable_root(), true);
  if (!out) return std::unexpected(doc->locate(std::move(out.error())));
  return out;
}

}  // namespace parimonde::network::pairing

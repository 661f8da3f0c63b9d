/*
 * Turns the plaintexts of the pairing steps into compact JSON and back. Each writer puts its keys
 * in one fixed order, and each reader for a JSON record hands read_whole a lambda that fills a
 * local value, so a failure part way returns the error and not a half-filled record. The peer
 * secret is handled apart, as a bare JSON string whose bytes go through the base64 helpers.
 */
#include "network/pairing/payloads.hpp"

#include "network/pairing/base64.hpp"
#include "network/pairing/channel.hpp"
#include "network/pairing/random.hpp"
#include "support/json_members.hpp"
#include "support/json_write.hpp"

namespace parimonde::network::pairing {

namespace json = support::json;

std::string Request::serialize() const {
  json::Writer w;
  w.begin_object().key("decision").string(decision).key("judge");
  comparators::write(w, judge);
  w.key("instance");
  ingest::manifest::write(w, instance);
  w.key("nonce").string(nonce);
  if (previous) w.key("previous").string(*previous);
  w.end_object();
  return w.take();
}

json::Result<Request> Request::deserialize(std::string_view text) {
  return read_whole(text, [](json::Value& v) -> json::Result<Request> {
    Request out;
    TRY(json::read_members(
        v, "struct Request",
        {{"decision", json::Presence::Required, json::into(out.decision, json::as_string)},
         {"judge", json::Presence::Required, json::into(out.judge, comparators::read_judge)},
         {"instance", json::Presence::Optional,
          json::into_optional(out.instance, ingest::manifest::read_instance)},
         {"nonce", json::Presence::Required, json::into(out.nonce, json::as_string)},
         {"previous", json::Presence::Optional,
          json::into_optional(out.previous, json::as_string)}}));
    return out;
  });
}

Reveal Reveal::of(const Key& number) { return Reveal{encode(number.span())}; }

std::string Reveal::serialize() const {
  json::Writer w;
  w.begin_object().key("nonce").string(nonce).end_object();
  return w.take();
}

json::Result<Reveal> Reveal::deserialize(std::string_view text) {
  return read_whole(text, [](json::Value& v) -> json::Result<Reveal> {
    Reveal out;
    if (v.is_array()) {
      // The length is checked before v[0] is touched, so an empty array is refused as a wrong
      // length and not indexed.
      if (v.size() != 1)
        return std::unexpected(json::invalid_length(v.size(), "struct Reveal with 1 element", &v));
      out.nonce = TRY(json::as_string(v[0]));
      return out;
    }
    TRY(json::read_members(
        v, "struct Reveal",
        {{"nonce", json::Presence::Required, json::into(out.nonce, json::as_string)}}));
    return out;
  });
}

json::Result<Enquiry> Enquiry::deserialize(std::string_view text) {
  return read_whole(text, [](json::Value& v) -> json::Result<Enquiry> {
    // The keys are not looked at, so an object such as {"x":1} reads as an enquiry too.
    if (v.is_object()) return Enquiry{};
    if (v.is_array()) {
      if (!v.empty())
        return std::unexpected(
            json::invalid_length(v.size(), "struct Enquiry with 0 elements", &v));
      return Enquiry{};
    }
    return std::unexpected(json::invalid_type(v, "struct Enquiry"));
  });
}

Result<PeerSecret> PeerSecret::mint() {
  PeerSecret out;
  // The bytes start as zeros, so a failed draw has to return here; going on would hand out a
  // constant as the secret.
  TRY(random_fill(out.bytes.span()));
  return out;
}

std::string PeerSecret::text() const {
  // The base64 alphabet holds no quote or backslash, so quotes put on by hand give a valid JSON
  // string: 44 characters for 32 bytes, 46 in all.
  std::string out = "\"";
  encode_into(out, bytes.span());
  out += '"';
  return out;
}

Result<PeerSecret> PeerSecret::read(std::string_view text) {
  const std::string inner = TRY(json::read_text(text, json::as_string));
  // Whatever fixed had to say is dropped, so bad base64 and a wrong length give the same sentence.
  auto bytes = fixed(inner);
  if (!bytes) return std::unexpected(NetworkError::unexpected(std::string(kNotPeerSecret)));
  return PeerSecret{*bytes};
}

}  // namespace parimonde::network::pairing

/*
 * Turns offers into JSON text and back. Writing streams the objects into one Writer inside an
 * array; reading parses the text, demands an array and passes its elements to read_offer, which
 * requires all three members.
 */
#include "network/offer.hpp"

#include "support/json.hpp"
#include "support/json_members.hpp"
#include "support/json_write.hpp"

namespace parimonde::network {

namespace json = support::json;

void write(json::Writer& w, const Offer& offer) {
  w.begin_object().key("decision").string(offer.decision).key("name").string(offer.name);
  w.key("candidates").number(offer.candidates).end_object();
}

std::string offers_text(const std::vector<Offer>& offers) {
  json::Writer w;
  w.begin_array();
  for (const auto& offer : offers) write(w, offer);
  w.end_array();
  return w.take();
}

json::Result<Offer> read_offer(const json::Value& v) {
  Offer out;
  TRY(json::read_members(
      v, "struct Offer",
      {{"decision", json::Presence::Required, json::into(out.decision, json::as_string)},
       {"name", json::Presence::Required, json::into(out.name, json::as_string)},
       {"candidates", json::Presence::Required, json::into(out.candidates, json::as_u64)}}));
  return out;
}

json::Result<std::vector<Offer>> read_offers(std::string_view text) {
  return json::read_text(text, [](const json::Value& v) -> json::Result<std::vector<Offer>> {
    // An empty array is a valid list of no offers; any other kind of value is a type error.
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    std::vector<Offer> out;
    out.reserve(v.size());
    // The first offer that fails to read ends the whole read with its error, so a caller gets no
    // partial list.
    for (const auto& item : v) out.push_back(TRY(read_offer(item)));
    return out;
  });
}

}  // namespace parimonde::network

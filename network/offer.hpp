// One decision a host offers to judges, and the list a host answers with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_fwd.hpp"

namespace parimonde::network {

struct Offer {
  std::string decision;          // the decision's id
  std::string name;              // the name it is offered under
  std::uint64_t candidates = 0;  // its active candidates

  friend bool operator==(const Offer&, const Offer&) = default;
};

// {"decision","name","candidates"} in that order.
void write(support::json::Writer& w, const Offer& offer);
// The compact array of offers ("[]" for none).
std::string offers_text(const std::vector<Offer>& offers);
support::json::Result<Offer> read_offer(const support::json::Value& v);
support::json::Result<std::vector<Offer>> read_offers(std::string_view text);

}  // namespace parimonde::network

// The admitted connection as the joining state keeps it: the judge client's `Join` and
// what the admission settled, which every judging command reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/joining/joining.hpp"
#include "comparators/judge.hpp"
#include "comparators/serve.hpp"
#include "network/join/join.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::desktop::joining {

struct Admission {
  comparators::Judge judge;                // as offered
  std::vector<comparators::Sense> granted;  // as the host's welcome names them
  std::string criterion;
  std::uint32_t criterion_version = 0;
  std::optional<network::pairing::PeerSecret> peer_secret;
};

class Connection final : public network::join::Join {
 public:
  Connection(std::string base, std::string decision, std::string token,
             network::join::ClientPair client, network::pairing::Agreed channel,
             Admission admission)
      : Join(std::move(base), std::move(decision), std::move(token), std::move(client),
             std::move(channel), admission.peer_secret),
        admission_(std::move(admission)) {}

  const Admission& admission() const { return admission_; }

 private:
  const Admission admission_;
};

// A host's reply as an unexpected-answer sentence quotes it: its kind and fields, a
// welcome's bearer token left out.
std::string shown(const comparators::serve::Reply& reply);

}  // namespace parimonde::desktop::joining

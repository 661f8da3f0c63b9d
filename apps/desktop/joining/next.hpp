// The next comparison: the pair in hand handed back, the host asked for the next one, and
// either the leased pair with each side's evidence or the host's reason to wait with the
// decision's standing. The session counter read at the start decides whether a pair that
// lands may still be held: one that lands after a leave goes straight back to the host.
// Waits on the network: never on the window's thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "comparators/judge.hpp"
#include "comparators/serve.hpp"
#include "network/join/join.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::joining {

// One piece of a side's evidence as the screen lists it.
struct Material {
  std::string called;
  std::string key;
  comparators::Sense sense = comparators::Sense::Files;
  std::uint64_t size = 0;
  std::optional<std::string> source;  // a data address of the held bytes, or a held address
  bool already_held = false;
  bool on_open = false;
  bool runs = false;
};

// One side of the leased pair: {"candidate", "body", "material"}.
struct Sided {
  std::string candidate;
  support::json::Value body;
  std::vector<Material> material;
};

// Bytes moved while gathering one pair's evidence, both sides together.
struct Transfers {
  std::uint64_t fetched = 0;
  std::uint64_t from_peers = 0;
};

// The machines found on the local network, by id.
using Peers = network::join::Found;

// One side's evidence under `lease`: asked of the host and recorded as holdings of the
// pair in hand while the session is still `session`.
Result<Sided> evidence(Joining& joining, std::uint64_t session, Connection& connection,
                       const std::string& lease, const std::string& candidate,
                       gathering::Gathered& gathered, const Peers& peers, Transfers& transfers);

// The fresh lease held while the session is still `session`: answers what was held before
// (normally nothing). After a leave the fresh lease comes back, not held.
struct LeaseHeld {
  bool held = false;
  std::optional<comparators::Lease> other;  // the one held before, or the fresh one
};
Result<LeaseHeld> hold_lease(Joining& joining, std::uint64_t session, comparators::Lease fresh);

struct Standing {
  std::uint64_t settled = 0;
  std::uint64_t unknown = 0;
  std::uint64_t conflicts = 0;
  bool goal_met = false;
};

// {"state": "comparison", "lease", "criterion", "criterion_version", "slice", "left",
// "right", "fetched", "from_peers"} or {"state": "wait", "because", "standing"}.
struct Next {
  struct Comparison {
    comparators::Lease lease;
    Sided left;
    Sided right;
    Transfers transfers;
  };
  struct Wait {
    std::string because;
    std::optional<Standing> standing;
  };
  std::variant<Comparison, Wait> state;
};
void write(support::json::Writer& w, const Next& next);
void write(support::json::Writer& w, const Sided& sided);

Result<Next> next_comparison(Joining& joining, gathering::Gathered& gathered, Presence& presence);

// A piece above this many bytes goes to the page by its held address instead of a data
// address: the web view draws no picture from a data address of a hundred megabytes.
inline constexpr std::uint64_t kDataAddressLimit = 16 * 1024 * 1024;

// Where the page reads a held piece: the page's own scheme, "/held/" and the content key.
std::string held_address(std::string_view key);
inline constexpr std::string_view kHeldPath = "/held/";

// A piece of the pair in hand as the page's scheme answers it: its held bytes and media
// type; none when the key is not a holding of the pair in hand or is no longer held.
struct HeldPiece {
  SharedBytes bytes;
  std::string type;
};
Result<std::optional<HeldPiece>> held_piece(Joining& joining, std::string_view key);

}  // namespace parimonde::desktop::joining

// The gathered corpora: the program's one store of everything about corpora across
// machines, shared by the commands and the hosting of decisions. Seven maps, each behind
// its own lock and none over the whole; every lock is held for short work in memory only,
// never across a network ask, a folder walk or a file read. Where two are held at once the
// gatherings come first. Nothing is written to disk. Beside them, the places of the whole
// files being sent, which every answer that sends one whole waits for.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/gathering/places.hpp"
#include "ingest/scanning/manifest.hpp"
#include "network/gather/gathering.hpp"
#include "network/pairing/payloads.hpp"
#include "network/pairing/peer_keys.hpp"
#include "support/guarded.hpp"

namespace parimonde::network::join {
// The connection over which this machine joined a decision on another host.
class Join;
}  // namespace parimonde::network::join

namespace parimonde::desktop::gathering {

using ingest::manifest::Instance;
using ingest::manifest::Manifest;
using network::gather::Gathering;
using network::join::Join;
using network::pairing::PeerSecret;

template <class V>
using ByText = std::map<std::string, V, std::less<>>;
using Roots = std::set<std::filesystem::path, network::gather::PathLess>;

// The secrets the hosts of joined decisions handed this machine for channels between
// their judges. The serving side reads them as a copy, in ascending decision id; a
// poisoned lock reads as no secrets.
class PeerSecrets final : public network::pairing::JoinedSecrets {
 public:
  using Map = ByText<PeerSecret>;
  auto lock() const { return map_.lock(); }
  std::vector<std::pair<std::string, PeerSecret>> copy() const override;

 private:
  mutable support::Guarded<Map> map_;
};

// The most whole files read into memory at once to be sent; a third waits.
inline constexpr std::size_t kWholeReadsAtOnce = 2;

// Where this machine holds a content, and the id it surveyed that file under.
struct Here {
  std::filesystem::path path;
  std::string machine;
  bool operator==(const Here&) const = default;
};

// Shared by reference counting where the program runs: the host's own second pass after a
// listing runs after the answer, and holds the corpora while it does.
struct Gathered : std::enable_shared_from_this<Gathered> {
  // Each decision's ledger, made empty the first time the decision is asked for.
  support::Guarded<ByText<Gathering>> gatherings;
  // Content hash to one file of this machine that holds it; the last registration wins.
  support::Guarded<ByText<Here>> found_here;
  // This machine's listed folders of a decision it owns, awaiting their second pass.
  support::Guarded<ByText<std::map<std::filesystem::path, Manifest, network::gather::PathLess>>>
      own_listings;
  PeerSecrets peer_secrets;
  support::Guarded<ByText<std::shared_ptr<Join>>> joined;
  // The machines whose wait the user ended, by decision.
  support::Guarded<ByText<std::set<std::string, std::less<>>>> forgotten;
  // The folders each machine contributed to a decision on this host.
  support::Guarded<ByText<ByText<Roots>>> contributed;
  // The whole files being sent at once, by every answer that sends one whole.
  Places whole_reads{kWholeReadsAtOnce};
};

// The decision's ledger, made empty when it has none.
Gathering& ledger_of(ByText<Gathering>& gatherings, std::string_view decision);

// On admission to a decision: its secret, then its connection, each replacing an earlier
// one. A poisoned lock stores nothing (the connection is then simply let go).
void remember_joined(Gathered& gathered, std::string_view decision, PeerSecret secret);
void joined_over(Gathered& gathered, std::string_view decision, std::shared_ptr<Join> connection);

// The connection over which this machine joined the decision, or none (also when its lock
// is poisoned).
std::shared_ptr<Join> host_of(Gathered& gathered, std::string_view decision);

// A judge's machine is waited for: taken out of the decision's forgotten machines, then
// expected by its ledger (replacing the placeholder of its name). A poisoned lock skips
// its step without a word.
void expect(Gathered& gathered, std::string_view decision, const Instance& machine);

}  // namespace parimonde::desktop::gathering

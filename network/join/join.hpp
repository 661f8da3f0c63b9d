// A judge's admitted connection to one host, and the sealed ask every later message takes.
//
// `sealed_post` numbers the ask on its channel (the number is spent whatever follows; no
// ask is ever sent twice), seals it, posts it with the bearer token to "/ask" under the
// ask's deadline, reads at most kAnswerCap bytes (30 s for every wait), and opens the
// answer: a sealed one must be for that very number and kind ("that answer was sealed for
// a different question"), and is given back whatever its kind and status; of an unsealed
// one only a refusal is taken, through `unproven`. An answer is opened as it arrives, in
// the one buffer it is read into; a blob's content is decoded and hashed there too, and
// nothing of it is taken before the answer's tag has been checked.
//
// A `Join` is shared by every task that asks through it, and must outlive its operations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "comparators/serve.hpp"
#include "network/error.hpp"
#include "network/join/client.hpp"
#include "network/pairing/channel.hpp"
#include "network/pairing/payloads.hpp"
#include "network/where.hpp"

namespace parimonde::network::join {

inline constexpr std::uint64_t kAnswerCap = 268435456;
// Only content at least this long is asked of other machines first.
inline constexpr std::uint64_t kPeerThreshold = 262144;

boost::asio::awaitable<Result<comparators::serve::Reply>> sealed_post(
    const ClientPair& pair, std::string_view base, std::string_view token,
    const pairing::Agreed& channel, const comparators::serve::Ask& ask);

// One fetched piece of evidence, checked against its hash.
struct Pulled {
  std::string hash;
  std::string bytes;
  std::optional<std::string> from;  // the machine's name; none when the host sent it
  bool operator==(const Pulled&) const = default;
};

// The hosts found on the network: a machine's handle to where it listens.
using Found = std::map<std::string, Where, std::less<>>;
// Whether a holding is already on this machine.
using Present = std::function<bool(const comparators::serve::Holding&)>;

// The host is still hearing from other machines.
struct Wait {
  bool operator==(const Wait&) const = default;
};
// "wait", or the sizes of the files this machine must hash.
using Hashing = std::variant<Wait, std::set<std::uint64_t>>;

class Join {
 public:
  Join(std::string base, std::string decision, std::string token, ClientPair client,
       pairing::Agreed channel, std::optional<pairing::PeerSecret> peer_secret);
  Join(const Join&) = delete;
  Join& operator=(const Join&) = delete;

  // `sealed_post` with this connection's client, address, token and channel.
  boost::asio::awaitable<Result<comparators::serve::Reply>> ask(
      const comparators::serve::Ask& ask) const;
  // Hands a held pair back: any reply counts as done, a refusal included.
  boost::asio::awaitable<Result<void>> give_up(std::string lease) const;

  // The content of each wanted holding not `present`, in the order given. Content of at
  // least kPeerThreshold bytes is asked first of the machines the host says hold it
  // ("who_has") and that were `found`, over a channel keyed by the decision's peer secret
  // (kept per address for later pieces; one that fails is dropped and a fresh one opened);
  // every failure there is silent and the next machine, then the host ("blob"), is asked.
  // A failure of the host ends the call; its "refused" is shown as its own text.
  boost::asio::awaitable<Result<std::vector<Pulled>>> fetch_preferring_peers(
      std::string lease, std::vector<comparators::serve::Holding> wanted, Present present,
      Found found);

  // A corpus ask ("listing", "hashing") and the host's answer as the sizes to hash: "wait",
  // the sizes, its refusal as a refusal, anything else "expected the sizes to read, got …".
  boost::asio::awaitable<Result<Hashing>> hashing_from(const comparators::serve::Ask& ask) const;

  const std::string& base() const { return base_; }
  const std::string& decision() const { return decision_; }
  const pairing::Agreed& channel() const { return channel_; }
  const ClientPair& client() const { return client_; }
  // The machines a peer channel is kept for, by base address.
  std::vector<std::string> kept_peers() const;

 private:
  struct Kept {
    std::string token;
    pairing::Agreed channel;
  };
  std::optional<Kept> kept(const std::string& base) const;
  void keep(const std::string& base, Kept kept);
  void drop(const std::string& base);
  boost::asio::awaitable<std::optional<std::string>> from_peer(
      const comparators::serve::Holding& holding, const std::string& base);
  boost::asio::awaitable<std::optional<Kept>> open_peer(const std::string& base) const;

  const std::string base_;
  const std::string decision_;
  const std::string token_;
  const ClientPair client_;
  const pairing::Agreed channel_;
  const std::optional<pairing::PeerSecret> peer_secret_;
  mutable std::mutex channels_mutex_;  // "channels": held for one look-up or change
  std::map<std::string, Kept> channels_;
};

}  // namespace parimonde::network::join

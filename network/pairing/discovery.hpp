// Finding hosts on the local network segment: announcing this installation's service
// under its handle, withdrawing it, and listing the services other installations announce.
// One `Discovery` a process, owned by its holder, which serialises calls to it under its own
// lock; only the map of what was heard is shared with the browse thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/error.hpp"
#include "network/pairing/mdns.hpp"
#include "network/where.hpp"
#include "support/guarded.hpp"
#include "support/json_fwd.hpp"

namespace parimonde::network::pairing {

inline constexpr std::string_view kServiceType = "_parimonde._tcp.local.";

// One host heard on the network, copied out of the map.
struct Discovered {
  std::string id;  // its handle, from TXT "h" or the instance name
  Where at;
  friend bool operator==(const Discovered&, const Discovered&) = default;
};

// {"id": …, "at": {"host": …, "port": …}}
void write(support::json::Writer& w, const Discovered& d);

// The 8-character handle an installation is announced and recognised under.
std::string instance_handle(std::string_view id);

// What a resolved service is listed as: its lowest usable address (IPv4 before IPv6,
// link-local IPv6 left out) and its id; nothing when no address is usable.
std::optional<Discovered> discovered_of(const ResolvedService& service);

class Discovery {
 public:
  using Opener = std::function<support::Result<std::unique_ptr<Mdns>, std::string>()>;

  // Connects to the system's multicast DNS daemon; browses and registers nothing.
  static Result<Discovery> start();
  // The same over another layer (the tests' stand-in).
  static Result<Discovery> start(const Opener& open);

  Discovery(Discovery&&) noexcept = default;
  Discovery& operator=(Discovery&&) noexcept;
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;
  // Withdraws what is announced and lets the daemon go; the browse thread ends with it.
  ~Discovery();

  // Browses for hosts on a thread of its own. The holder calls it once a Discovery.
  support::Result<void, std::string> browse();
  // What was heard, in byte order of full service name, without this installation's own.
  std::vector<Discovered> found() const;
  // Registers this installation's service; true when the daemon took it.
  bool announce(std::string_view instance_id, std::uint16_t port);
  // Queues the withdrawal of everything announced; never fails.
  void withdraw();

  // The full service names announced and not yet withdrawn.
  const std::vector<std::string>& announced() const { return announced_; }

 private:
  using Heard = support::Guarded<std::map<std::string, Discovered>>;
  explicit Discovery(std::unique_ptr<Mdns> mdns);
  void release();

  std::unique_ptr<Mdns> mdns_;
  std::vector<std::string> announced_;
  std::shared_ptr<Heard> found_;  // the "found" map, shared with the browse thread
};

}  // namespace parimonde::network::pairing

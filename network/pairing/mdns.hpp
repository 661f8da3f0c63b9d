// What discovery asks of a multicast DNS layer: browse one service type as a stream of
// events, register and unregister services. The program's layer is Avahi's client
// (avahi_mdns.hpp); tests put a stand-in of their own in its place.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace parimonde::network::pairing {

// An address as the layer reports it: 4 bytes for IPv4, 16 for IPv6, network byte order.
struct IpAddress {
  bool v6 = false;
  std::array<unsigned char, 16> bytes{};

  static IpAddress v4_of(std::array<unsigned char, 4> b);
  static IpAddress v6_of(std::array<unsigned char, 16> b);
  bool link_local() const;  // fe80::/10
  // Dotted quad, or RFC 5952 text without brackets or zone.
  std::string text() const;
  // IPv4 before IPv6; each by its bytes, first byte first.
  friend bool operator<(const IpAddress& a, const IpAddress& b);
  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// One TXT property; `value` is absent for a key written without "=".
struct TxtProperty {
  std::string key;
  std::optional<std::string> value;
};

// A service the layer resolved: its full name as the layer reports it, every address known
// for it so far, its port and its TXT properties.
struct ResolvedService {
  std::string name;
  std::vector<IpAddress> addresses;
  std::uint16_t port = 0;
  std::vector<TxtProperty> txt;
};

struct RemovedService {
  std::string name;
};

// Search started, service seen but not resolved, search stopped: nothing to act on.
struct OtherEvent {};

using MdnsEvent = std::variant<ResolvedService, RemovedService, OtherEvent>;

// A browse's events, handed from the layer's thread to whoever reads them. Closed when the
// layer ends; after that `next` answers nothing once the queue is drained.
class MdnsEvents {
 public:
  void push(MdnsEvent event);
  void close();
  // Waits, without a time limit, for the next event; nothing once closed and drained.
  std::optional<MdnsEvent> next();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<MdnsEvent> queue_;
  bool closed_ = false;
};

// A DNS-SD service to register. The type is the whole "_service._proto.domain." text.
struct ServiceRecord {
  std::string instance;
  std::string type;
  std::string host;  // the host name the SRV record names, e.g. "ABCD1234.local."
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint32_t host_lifetime_s = 120;    // SRV and address records
  std::uint32_t other_lifetime_s = 4500;  // PTR and TXT records
};

// One running multicast DNS daemon connection. Destroying it shuts the connection down
// and closes every event stream it handed out.
class Mdns {
 public:
  virtual ~Mdns() = default;
  // Starts browsing `type` ("_service._proto.domain."); the layer's own description on failure.
  virtual support::Result<std::shared_ptr<MdnsEvents>, std::string> browse(std::string_view type) = 0;
  // True when the daemon took the request; the record is then announced.
  virtual bool register_service(const ServiceRecord& record) = 0;
  // Queues the withdrawal of a registered full service name; a name never registered is ignored.
  virtual void unregister(std::string_view full_name) = 0;
};

// The full service name: instance, a dot, then the whole service type.
std::string full_service_name(std::string_view instance, std::string_view type);

}  // namespace parimonde::network::pairing

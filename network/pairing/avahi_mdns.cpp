/*
 * Browses and publishes services through the Avahi daemon. Avahi runs the callbacks on the thread
 * of poll_, with its lock held; browse, register_service and unregister come from other threads
 * and take that lock themselves. A browse starts a browser, on_browse starts a resolver for a new
 * sighting, and on_resolve pushes the addresses gathered so far into the MdnsEvents the caller
 * reads. A registration lives as an entry group in groups_ until it is unregistered or the object
 * is destroyed.
 */
#include "network/pairing/avahi_mdns.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace parimonde::network::pairing {

namespace {

// Avahi takes a service type and a domain apart: "_x._tcp.local." is "_x._tcp" in "local".
std::pair<std::string, std::string> split_type(std::string_view type) {
  if (!type.empty() && type.back() == '.') type.remove_suffix(1);
  std::size_t dot = type.find('.');
  // The second dot ends the type, as a type has two labels; "_x._tcp" has no second dot and gets
  // the domain "local".
  if (dot != std::string_view::npos) dot = type.find('.', dot + 1);
  if (dot == std::string_view::npos) return {std::string(type), "local"};
  return {std::string(type.substr(0, dot)), std::string(type.substr(dot + 1))};
}

std::string without_final_dot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return std::string(name);
}

IpAddress address_of(const AvahiAddress& a) {
  if (a.proto == AVAHI_PROTO_INET6) {
    std::array<unsigned char, 16> b{};
    std::memcpy(b.data(), a.data.ipv6.address, 16);
    return IpAddress::v6_of(b);
  }
  std::array<unsigned char, 4> b{};
  // Avahi keeps the IPv4 address in network byte order, so its bytes are copied as they lie.
  std::memcpy(b.data(), &a.data.ipv4.address, 4);
  return IpAddress::v4_of(b);
}

std::vector<TxtProperty> properties_of(AvahiStringList* txt) {
  std::vector<TxtProperty> out;
  for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
    char* key = nullptr;
    char* value = nullptr;
    std::size_t size = 0;
    // Avahi allocates key and value for the caller, hence the avahi_free calls below.
    if (avahi_string_list_get_pair(item, &key, &value, &size) != 0) continue;
    TxtProperty p{key ? key : "", std::nullopt};
    // An item without "=" has no value and keeps nullopt, unlike "key=" with its empty one. The
    // size is passed because a value may contain zero bytes.
    if (value) p.value = std::string(value, size);
    avahi_free(key);
    avahi_free(value);
    out.push_back(std::move(p));
  }
  // Avahi keeps TXT items newest first; hand them on in the order they were written.
  return {out.rbegin(), out.rend()};
}

class AvahiMdns final : public Mdns {
 public:
  AvahiMdns() = default;
  AvahiMdns(const AvahiMdns&) = delete;
  AvahiMdns& operator=(const AvahiMdns&) = delete;

  // The order matters: the thread stops first, then groups, resolvers and browsers go before the
  // client, because avahi_client_free frees whatever is still attached to it and would leave these
  // pointers dangling. The poll goes last, since the client runs on it.
  ~AvahiMdns() override {
    if (poll_) avahi_threaded_poll_stop(poll_);
    // The thread has stopped: nothing else touches these now.
    for (auto& [name, group] : groups_) avahi_entry_group_free(group);
    for (auto& b : browses_) close(*b);
    if (client_) avahi_client_free(client_);
    if (poll_) avahi_threaded_poll_free(poll_);
  }

  support::Result<void, std::string> connect() {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return std::unexpected(std::string(avahi_strerror(AVAHI_ERR_NO_MEMORY)));
    int error = 0;
    // on_client may already run inside this call, before client_ is set, and it does not use
    // client_. The thread has not started yet, so no lock is needed. On failure the destructor
    // frees what was made.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &AvahiMdns::on_client,
                               this, &error);
    if (!client_) return std::unexpected(std::string(avahi_strerror(error)));
    if (avahi_threaded_poll_start(poll_) < 0) return std::unexpected(std::string(avahi_strerror(AVAHI_ERR_FAILURE)));
    return {};
  }

  support::Result<std::shared_ptr<MdnsEvents>, std::string> browse(std::string_view type) override {
    auto [service, domain] = split_type(type);
    // On the heap because Avahi keeps its address as callback data, and that address must stay the
    // same while browses_ grows.
    auto state = std::make_unique<Browse>();
    state->owner = this;
    state->events = std::make_shared<MdnsEvents>();
    // Held until the browse is stored, so on_browse cannot run for it before then.
    Locked locked(poll_);
    if (failed_) return std::unexpected(std::string(avahi_strerror(AVAHI_ERR_DISCONNECTED)));
    state->browser = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, service.c_str(),
                                               domain.c_str(), AvahiLookupFlags(0), &AvahiMdns::on_browse,
                                               state.get());
    if (!state->browser) return std::unexpected(std::string(avahi_strerror(avahi_client_errno(client_))));
    // Copied before the move below empties `state`.
    auto events = state->events;
    browses_.push_back(std::move(state));
    return events;
  }

  bool register_service(const ServiceRecord& record) override {
    auto [service, domain] = split_type(record.type);
    const std::string host = without_final_dot(record.host);
    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : record.txt) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    // The daemon's own lifetimes are 120 s for host records and 4500 s for the rest, and
    // its SRV priority and weight are 0: what the record asks for.
    Locked locked(poll_);
    // The key that unregister looks up. A name already in groups_ is refused with false, and its
    // group is left as it was.
    const std::string name = full_service_name(record.instance, record.type);
    bool done = false;
    if (!failed_ && !groups_.contains(name)) {
      AvahiEntryGroup* group = avahi_entry_group_new(client_, nullptr, nullptr);
      if (group) {
        done = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    AvahiPublishFlags(0), record.instance.c_str(),
                                                    service.c_str(), domain.c_str(), host.c_str(), record.port,
                                                    txt) == 0;
        // The daemon publishes addresses only under its own host name; a name of ours
        // needs them added, one record per address of every interface but loopback.
        if (done) add_addresses(group, host);
        done = done && avahi_entry_group_commit(group) == 0;
        // groups_ owns the group only after a successful commit; after any earlier failure it is
        // freed here, along with whatever was added to it.
        if (done)
          groups_.emplace(name, group);
        else
          avahi_entry_group_free(group);
      }
    }
    avahi_string_list_free(txt);
    return done;
  }

  void unregister(std::string_view full_name) override {
    Locked locked(poll_);
    auto it = groups_.find(std::string(full_name));
    // An unknown name, or one already unregistered, is ignored.
    if (it == groups_.end()) return;
    avahi_entry_group_free(it->second);  // the daemon sends the goodbye records
    groups_.erase(it);
  }

 private:
  // Calls from outside the daemon's thread hold its lock.
  struct Locked {
    // Not for the on_ callbacks: they run on the poll's own thread, which already holds the lock.
    explicit Locked(AvahiThreadedPoll* p) : poll(p) { avahi_threaded_poll_lock(poll); }
    ~Locked() { avahi_threaded_poll_unlock(poll); }
    AvahiThreadedPoll* poll;
  };

  // One sighting of a service: the browser reports one per interface and protocol.
  using Sighting = std::tuple<AvahiIfIndex, AvahiProtocol>;
  struct Browse;
  // What on_resolve gets as its data. It carries the service name, not a pointer to the Seen, so
  // the entry is looked up afresh. The unique_ptr in Resolver keeps its address fixed when the
  // Resolver is moved into the map.
  struct Resolving {
    Browse* browse;
    std::string name;
    Sighting sighting;
  };
  struct Resolver {
    AvahiServiceResolver* resolver = nullptr;
    std::unique_ptr<Resolving> context;
  };
  // The resolvers decide whether the service is still there; addresses holds only the sightings
  // that have resolved, so it can be the smaller map.
  struct Seen {
    std::map<Sighting, Resolver> resolvers;
    std::map<Sighting, IpAddress> addresses;
  };
  struct Browse {
    AvahiMdns* owner = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::shared_ptr<MdnsEvents> events;
    std::map<std::string, Seen> seen;  // by full service name
  };

  // "desk", "_x._tcp" and "local" give "desk._x._tcp.local.", with the final dot.
  static std::string full_name(const char* name, const char* type, const char* domain) {
    return std::string(name) + "." + type + "." + domain + ".";
  }

  static void close(Browse& b) {
    // Resolvers are freed before `seen` is cleared, because the clearing destroys the contexts
    // they point to.
    for (auto& [name, seen] : b.seen)
      for (auto& [sighting, r] : seen.resolvers) avahi_service_resolver_free(r.resolver);
    b.seen.clear();
    if (b.browser) avahi_service_browser_free(b.browser);
    b.browser = nullptr;
    b.events->close();
  }

  void add_addresses(AvahiEntryGroup* group, const std::string& host) {
    ifaddrs* list = nullptr;
    // Without an interface list no address is added, but the registration still goes on to its
    // commit.
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // getifaddrs may list an interface with no address at all, so the null check has to precede
      // the look at sa_family.
      if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
      AvahiAddress a{};
      if (i->ifa_addr->sa_family == AF_INET) {
        a.proto = AVAHI_PROTO_INET;
        std::memcpy(&a.data.ipv4.address, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
      } else if (i->ifa_addr->sa_family == AF_INET6) {
        a.proto = AVAHI_PROTO_INET6;
        std::memcpy(a.data.ipv6.address, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
      } else {
        continue;
      }
      // Ties the address to its own interface, so that it is announced only on that network.
      const auto index = static_cast<AvahiIfIndex>(if_nametoindex(i->ifa_name));
      // An address the daemon does not serve (a protocol it has off) is left out alone.
      (void)avahi_entry_group_add_address(group, index, a.proto, AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &a);
    }
    freeifaddrs(list);
  }

  static void on_client(AvahiClient*, AvahiClientState state, void* self) {
    auto* me = static_cast<AvahiMdns*>(self);
    if (state != AVAHI_CLIENT_FAILURE) return;
    // The daemon went away: every stream ends, as the browsing side expects.
    me->failed_ = true;
    for (auto& b : me->browses_) b->events->close();
  }

  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                        void* data) {
    auto* b = static_cast<Browse*>(data);
    switch (event) {
      case AVAHI_BROWSER_NEW: {
        const std::string full = full_name(name, type, domain);
        Seen& seen = b->seen[full];
        const Sighting sighting{iface, proto};
        // A sighting reported again keeps its running resolver; a second one would be lost when
        // emplace found the key taken.
        if (seen.resolvers.contains(sighting)) return;
        auto resolving = std::make_unique<Resolving>(Resolving{b, full, sighting});
        // The resolver goes on after its first answer and calls on_resolve again when the
        // service's data changes.
        AvahiServiceResolver* r =
            avahi_service_resolver_new(b->owner->client_, iface, proto, name, type, domain, AVAHI_PROTO_UNSPEC,
                                       AvahiLookupFlags(0), &AvahiMdns::on_resolve, resolving.get());
        if (!r) return;
        seen.resolvers.emplace(sighting, Resolver{r, std::move(resolving)});
        b->events->push(OtherEvent{});
        return;
      }
      case AVAHI_BROWSER_REMOVE: {
        const std::string full = full_name(name, type, domain);
        auto it = b->seen.find(full);
        if (it == b->seen.end()) return;
        const Sighting sighting{iface, proto};
        if (auto r = it->second.resolvers.find(sighting); r != it->second.resolvers.end()) {
          // Freed before the erase, which destroys the context the resolver still points to.
          avahi_service_resolver_free(r->second.resolver);
          it->second.resolvers.erase(r);
        }
        it->second.addresses.erase(sighting);
        // A service seen on one interface over IPv4 and IPv6 has two sightings: the first removal
        // only drops its address, without an event, and the second reports the service removed.
        if (it->second.resolvers.empty()) {
          b->seen.erase(it);
          b->events->push(RemovedService{full});
        }
        return;
      }
      case AVAHI_BROWSER_FAILURE:
        b->events->close();
        return;
      default:
        b->events->push(OtherEvent{});
        return;
    }
  }

  static void on_resolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char*, const AvahiAddress* a,
                         uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
    auto* resolving = static_cast<Resolving*>(data);
    // A failed resolve pushes nothing and leaves the resolver in place until its sighting is
    // removed.
    if (event != AVAHI_RESOLVER_FOUND || !a) return;
    auto it = resolving->browse->seen.find(resolving->name);
    if (it == resolving->browse->seen.end()) return;
    // Replaces the address from an earlier answer for this sighting.
    it->second.addresses[resolving->sighting] = address_of(*a);
    ResolvedService service{resolving->name, {}, port, properties_of(txt)};
    // Gathers the addresses of all sightings resolved so far, so a later event for the same
    // service can list more. Port and TXT come from this answer alone, and an address found by two
    // sightings appears twice.
    for (const auto& [sighting, address] : it->second.addresses) service.addresses.push_back(address);
    resolving->browse->events->push(std::move(service));
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  bool failed_ = false;  // under the daemon thread's lock
  std::map<std::string, AvahiEntryGroup*> groups_;
  std::vector<std::unique_ptr<Browse>> browses_;
};

}  // namespace

support::Result<std::unique_ptr<Mdns>, std::string> open_avahi() {
  auto mdns = std::make_unique<AvahiMdns>();
  // On failure `mdns` goes out of scope, and its destructor releases whatever connect had already
  // created.
  if (auto connected = mdns->connect(); !connected) return std::unexpected(connected.error());
  return std::unique_ptr<Mdns>(std::move(mdns));
}

}  // namespace parimonde::network::pairing

/*
 * Announces this instance over multicast DNS and collects the others that are heard. browse starts
 * a detached thread that turns service events into entries of a guarded map, which found reads
 * from the caller's side. announce records the names it registered, so that found can leave them
 * out and withdraw can unregister them. Releasing the connection closes the event stream and so
 * ends the thread.
 */
#include "network/pairing/discovery.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <thread>

#include "network/pairing/avahi_mdns.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/labels.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::network::pairing {

namespace {


// The id a service is listed under: TXT "h" (any letter case) read as UTF-8, empty when
// it has no value or broken text; without "h", the instance name.
std::string id_of(const ResolvedService& service) {
  // The first matching key decides, even when its value is missing or broken; later ones are not
  // looked at.
  for (const auto& p : service.txt) {
    if (p.key.size() != 1 || (p.key[0] != 'h' && p.key[0] != 'H')) continue;
    if (!p.value || !support::valid_utf8(*p.value)) return {};
    return *p.value;
  }
  return service.name.substr(0, service.name.find('.'));
}

// Holds its own shares of the stream and the map, so both outlive the Discovery while the thread
// finishes. Entries are keyed by the service's name, so resolving it again replaces its entry.
void listen(std::shared_ptr<MdnsEvents> events, std::shared_ptr<support::Guarded<std::map<std::string, Discovered>>> heard) {
  while (auto event = events->next()) {
    if (const auto* resolved = std::get_if<ResolvedService>(&*event)) {
      auto entry = discovered_of(*resolved);
      // A service with no usable address is skipped, leaving an entry heard earlier under that
      // name in place.
      if (!entry) continue;
      auto map = heard->lock();
      if (!map) continue;
      (**map).insert_or_assign(resolved->name, std::move(*entry));
    } else if (const auto* removed = std::get_if<RemovedService>(&*event)) {
      auto map = heard->lock();
      if (!map) continue;
      (**map).erase(removed->name);
    }
  }
}

}  // namespace

void write(support::json::Writer& w, const Discovered& d) {
  w.begin_object().key("id").string(d.id).key("at");
  write(w, d.at);
  w.end_object();
}

// Hashes the label, the id's length and the id, so the same id gives the same handle on every run.
std::string instance_handle(std::string_view id) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kHandleLabel.data()),
                            kHandleLabel.size());
  std::array<unsigned char, 8> length{};
  // Big-endian, whatever the machine's byte order: a length of 300 ends in the bytes 1 and 44.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(std::uint64_t(id.size()) >> (56 - 8 * i));
  crypto_hash_sha256_update(&state, length.data(), length.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(id.data()), id.size());
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return readable(digest, 8);
}

std::optional<Discovered> discovered_of(const ResolvedService& service) {
  std::optional<IpAddress> best;
  for (const auto& a : service.addresses) {
    if (a.link_local()) continue;
    // Taking the smallest address makes the choice independent of the order in which they were
    // listed.
    if (!best || a < *best) best = a;
  }
  if (!best) return std::nullopt;
  return Discovered{id_of(service), Where{best->text(), service.port}};
}

Result<Discovery> Discovery::start() { return start(open_avahi); }

Result<Discovery> Discovery::start(const Opener& open) {
  auto mdns = open();
  if (!mdns) return std::unexpected(NetworkError::cannot_reach("no multicast: " + mdns.error()));
  return Discovery(std::move(*mdns));
}

Discovery::Discovery(std::unique_ptr<Mdns> mdns)
    : mdns_(std::move(mdns)), found_(std::make_shared<Heard>()) {}

Discovery& Discovery::operator=(Discovery&& other) noexcept {
  if (this != &other) {
    // Our own announcements are withdrawn while the old connection still exists; the self-check
    // keeps this from destroying the connection about to be moved.
    release();
    mdns_ = std::move(other.mdns_);
    announced_ = std::move(other.announced_);
    found_ = std::move(other.found_);
  }
  return *this;
}

Discovery::~Discovery() { release(); }

void Discovery::release() {
  // Null once the connection has been moved away or released, so there is nothing to undo.
  if (!mdns_) return;
  withdraw();
  // Ending the daemon connection closes the event stream, which ends the browse thread.
  mdns_.reset();
}

support::Result<void, std::string> Discovery::browse() {
  auto events = mdns_->browse(kServiceType);
  if (!events) return std::unexpected(events.error());
  // The thread is never joined: it gets copies of the shared pointers and touches no member of
  // this object.
  std::thread(listen, std::move(*events), found_).detach();
  return {};
}

std::vector<Discovered> Discovery::found() const {
  std::vector<Discovered> out;
  auto map = found_->lock();
  if (!map) return out;
  for (const auto& [name, entry] : **map)
    if (std::find(announced_.begin(), announced_.end(), name) == announced_.end()) out.push_back(entry);
  return out;
}

bool Discovery::announce(std::string_view instance_id, std::uint16_t port) {
  const std::string handle = instance_handle(instance_id);
  ServiceRecord record;
  record.instance = handle;
  record.type = std::string(kServiceType);
  record.host = handle + ".local.";
  record.port = port;
  record.txt = {{"h", handle}};
  if (!mdns_->register_service(record)) return false;
  // Kept only after a successful registration, in the full form that found compares with the names
  // heard.
  announced_.push_back(full_service_name(handle, kServiceType));
  return true;
}

void Discovery::withdraw() {
  for (const auto& name : announced_) mdns_->unregister(name);
  // Forgetting the names makes a second call, such as the one from the destructor, do nothing.
  announced_.clear();
}

}  // namespace parimonde::network::pairing

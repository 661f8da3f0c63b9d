/*
 * Address values and their order, and the queue that carries browse events from the layer's thread
 * to a reader. One mutex guards the queue and its closed flag.
 */
#include "network/pairing/mdns.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace parimonde::network::pairing {

IpAddress IpAddress::v4_of(std::array<unsigned char, 4> b) {
  IpAddress a;
  // The other twelve bytes stay zero, so the defaulted equality holds for equal IPv4 addresses.
  std::copy(b.begin(), b.end(), a.bytes.begin());
  return a;
}

IpAddress IpAddress::v6_of(std::array<unsigned char, 16> b) {
  IpAddress a;
  a.v6 = true;
  a.bytes = b;
  return a;
}

// Ten bits are compared: fe80 to febf match, fec0 does not.
bool IpAddress::link_local() const { return v6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80; }

std::string IpAddress::text() const {
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), out, sizeof out);
  return out;
}

bool operator<(const IpAddress& a, const IpAddress& b) {
  if (a.v6 != b.v6) return !a.v6;
  const std::size_t n = a.v6 ? 16 : 4;
  return std::memcmp(a.bytes.data(), b.bytes.data(), n) < 0;
}

void MdnsEvents::push(MdnsEvent event) {
  {
    std::lock_guard lock(mutex_);
    // Events pushed after close are dropped.
    if (closed_) return;
    queue_.push_back(std::move(event));
  }
  ready_.notify_one();
}

void MdnsEvents::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::optional<MdnsEvent> MdnsEvents::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  // Reached empty only once closed; events queued before close are still handed out first.
  if (queue_.empty()) return std::nullopt;
  MdnsEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

std::string full_service_name(std::string_view instance, std::string_view type) {
  std::string name(instance);
  name += '.';
  name += type;
  return name;
}

}  // namespace parimonde::network::pairing

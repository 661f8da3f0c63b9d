/*
 * Keeps contents in a map ordered by key and tells their age by a counter, so a use costs one
 * number and a trim searches every entry for the smallest. The total moves with each entry added
 * or dropped, and trim relies on it.
 */
#include "apps/desktop/joining/held.hpp"

#include <utility>

namespace parimonde::desktop::joining {
namespace {

std::uint64_t length_of(const SharedBytes& bytes) { return bytes ? bytes->size() : 0; }

}  // namespace

void Held::insert(std::string key, SharedBytes bytes) {
  const std::uint64_t order = ++counter_;
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.order = order;
    return;
  }
  total_ += length_of(bytes);
  entries_.emplace(std::move(key), Entry{order, std::move(bytes)});
}

SharedBytes Held::refresh(std::string_view key) {
  const std::uint64_t order = ++counter_;
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // Orders are never reused, so two entries cannot tie for the oldest.
  it->second.order = order;
  return it->second.bytes;
}

void Held::trim(const Keys& keep) {
  while (total_ > limit_) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (!keep.contains(it->first) &&
          (oldest == entries_.end() || it->second.order < oldest->second.order))
        oldest = it;
    // Everything left is in `keep`: without this return the loop would never end.
    if (oldest == entries_.end()) return;
    total_ -= length_of(oldest->second.bytes);
    entries_.erase(oldest);
  }
}

void Held::clear() {
  entries_.clear();
  total_ = 0;
}

std::optional<std::uint64_t> Held::order_of(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.order;
}

}  // namespace parimonde::desktop::joining

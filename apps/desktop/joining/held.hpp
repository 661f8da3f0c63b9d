// The held evidence: the bytes of contents this judge fetched or read, by content key, so
// a content crosses the network at most once while it stays. Bounded by bytes of content:
// a trim drops the least recently used entries until the total is within the limit, but
// never one the caller keeps, so the cache may stand above the limit until a later trim
// finds something to drop. Not locked itself: the joining state's `held` lock guards it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace parimonde::desktop::joining {

// As the judge client hands fetched content over, so it is kept without a copy.
using Bytes = std::string;
// Shared, so a reader copies a reference under the lock and the bytes after it.
using SharedBytes = std::shared_ptr<const Bytes>;
using Keys = std::set<std::string, std::less<>>;

inline constexpr std::uint64_t kHeldLimit = 536'870'912;  // 512 MiB

class Held {
 public:
  explicit Held(std::uint64_t limit = kHeldLimit) : limit_(limit) {}

  // The entry becomes the most recent. A key already held keeps its bytes; `bytes` are
  // then discarded and the total is unchanged.
  void insert(std::string key, SharedBytes bytes);
  // Marks a use: the counter advances whether or not the key is held, and a held entry
  // becomes the most recent. Its bytes, or nullptr when not held.
  SharedBytes refresh(std::string_view key);
  // Drops the least recently used entries not in `keep` while the total is above the limit.
  void trim(const Keys& keep);
  // Drops every entry; the counter goes on from where it was.
  void clear();

  std::uint64_t total() const { return total_; }
  std::uint64_t counter() const { return counter_; }
  // The order of the entry's last insertion or use; none when not held.
  std::optional<std::uint64_t> order_of(std::string_view key) const;

 private:
  struct Entry {
    std::uint64_t order = 0;
    SharedBytes bytes;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t counter_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t limit_;
};

}  // namespace parimonde::desktop::joining

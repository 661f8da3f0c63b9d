// The server's named locks. Finding one poisoned means a task failed inside it earlier;
// the task that finds it ends with the lock's name as its report, and for a connection
// task that closes the connection without an answer.
#pragma once

#include <string>
#include <string_view>

#include "support/guarded.hpp"
#include "support/result.hpp"

namespace parimonde::network::host {

struct PoisonedLock {
  std::string_view name;  // "admissions", "the pairing code", "peer secrets", "sources", ...
  std::string message() const { return std::string(name); }
  bool operator==(const PoisonedLock&) const = default;
};

template <class T>
using Locked = support::Result<T, PoisonedLock>;

// A value behind a lock that carries its name.
template <class T>
class Named {
 public:
  template <class... Args>
  explicit Named(std::string_view name, Args&&... args)
      : name_(name), guarded_(std::forward<Args>(args)...) {}

  Locked<typename support::Guarded<T>::Lock> lock() {
    auto lock = guarded_.lock();
    if (!lock) return std::unexpected(PoisonedLock{name_});
    return std::move(*lock);
  }
  std::string_view name() const { return name_; }

 private:
  std::string_view name_;
  support::Guarded<T> guarded_;
};

}  // namespace parimonde::network::host

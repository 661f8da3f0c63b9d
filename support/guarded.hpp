// A mutex around a value that remembers when a task failed while holding it. A lock
// released during stack unwinding (or explicitly poisoned) marks it, and every later
// lock answers kPoisoned instead of handing out state that may be half changed.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "support/code.hpp"
#include "support/result.hpp"
namespace parimonde::support {

inline constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

struct Poisoned {
  std::string message() const { return std::string(kPoisoned); }
};
inline Code code_of(const Poisoned&) { return Code::Internal; }

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Holds the mutex for its lifetime; must not outlive the Guarded.
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // The task failed with the state possibly half changed.
    void poison() const { owner_->poisoned_ = true; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Result<Lock, Poisoned> lock() {
    Lock l(this);
    if (poisoned_) return std::unexpected(Poisoned{});
    return l;
  }

  // Safe to read without the lock.
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  T value_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace parimonde::support

// Lazy<T>: a value worked out on its first use, from any thread, and shared by copies.
//
// For a part of an immutable object that not every reader needs: the value must depend
// only on fields of the owner that its copies hold too, so a copy may share what its
// original worked out. Once made, a read costs one atomic load. Lazies compare equal
// whatever each holds, since the value follows from the rest of its owner.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace parimonde::kernel {

template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy& other) {
    std::lock_guard lock(other.mutex_);
    owned_ = other.owned_;
    ready_.store(owned_.get(), std::memory_order_release);
  }
  Lazy& operator=(const Lazy& other) {
    if (this != &other) {
      std::scoped_lock lock(mutex_, other.mutex_);
      owned_ = other.owned_;
      ready_.store(owned_.get(), std::memory_order_release);
    }
    return *this;
  }

  // The value, made by `make()` on the first call; later calls return the same one.
  template <class Make>
  const T& get(Make&& make) const {
    if (const T* ready = ready_.load(std::memory_order_acquire)) return *ready;
    std::lock_guard lock(mutex_);
    if (!owned_) {
      owned_ = std::make_shared<const T>(make());
      ready_.store(owned_.get(), std::memory_order_release);
    }
    return *owned_;
  }

  friend bool operator==(const Lazy&, const Lazy&) { return true; }

 private:
  mutable std::atomic<const T*> ready_{nullptr};
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const T> owned_;
};

}  // namespace parimonde::kernel

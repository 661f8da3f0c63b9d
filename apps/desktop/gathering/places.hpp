// A fixed number of places for blocking work that holds a whole file in memory: a taker
// beyond them waits on its own thread until a place is given back, first come first
// served. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace parimonde::desktop::gathering {

class Places {
 public:
  // Held while the file is in memory; destroying it gives the place back.
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Place& operator=(Place&& other) noexcept {
      if (this != &other) {
        give_back();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Place() { give_back(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    friend class Places;
    explicit Place(Places* owner) : owner_(owner) {}
    void give_back() {
      if (auto* owner = std::exchange(owner_, nullptr)) owner->give_back();
    }
    Places* owner_ = nullptr;
  };

  explicit Places(std::size_t places) : free_(places) {}
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;

  // Waits for a free place.
  Place take() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    ++waiting_;
    freed_.wait(lock, [&] { return free_ > 0 && ticket == serving_; });
    --waiting_;
    --free_;
    ++serving_;
    lock.unlock();
    freed_.notify_all();
    return Place(this);
  }

  // Takers waiting now (for tests and inspection).
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
  std::size_t waiting_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace parimonde::desktop::gathering

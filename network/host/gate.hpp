// A counting gate for the accept loops: a loop waits for a permit before it accepts, and a
// connection gives its permit back when it closes, which lets a waiting loop go on.
// Thread-safe; permits may be given back from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

namespace parimonde::network::host {

class Gate : public std::enable_shared_from_this<Gate> {
 public:
  // One permit taken; destroying it (or a moved-from one's last owner) gives it back.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept {
      release();
      gate_ = std::move(other.gate_);
      return *this;
    }
    ~Permit() { release(); }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class Gate;
    explicit Permit(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    void release() {
      if (auto gate = std::move(gate_)) gate->give_back(std::move(gate));
    }
    std::shared_ptr<Gate> gate_;
  };

  static std::shared_ptr<Gate> make(std::size_t permits) {
    return std::shared_ptr<Gate>(new Gate(permits));
  }

  // Completes with a permit at once when one is free, else when one is given back; the
  // completion runs on the handler's executor. Waiters are served in the order they came.
  template <class Token>
  auto take(Token&& token) {
    return boost::asio::async_initiate<Token, void(Permit)>(
        [self = shared_from_this()](auto handler) {
          auto deliver = [handler = std::move(handler)](Permit permit) mutable {
            auto executor = boost::asio::get_associated_executor(handler);
            boost::asio::post(executor, [handler = std::move(handler),
                                         permit = std::move(permit)]() mutable {
              std::move(handler)(std::move(permit));
            });
          };
          std::unique_lock lock(self->mutex_);
          if (self->free_ > 0) {
            --self->free_;
            lock.unlock();
            deliver(Permit(self));
            return;
          }
          self->waiting_.emplace_back(std::move(deliver));
        },
        token);
  }

  // Permits free now (for tests and inspection).
  std::size_t free() const {
    std::lock_guard lock(mutex_);
    return free_;
  }

  // Takers waiting for a permit now (for tests and inspection).
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  explicit Gate(std::size_t permits) : free_(permits) {}

  void give_back(std::shared_ptr<Gate> self) {
    std::unique_lock lock(mutex_);
    if (waiting_.empty()) {
      ++free_;
      return;
    }
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    next(Permit(std::move(self)));
  }

  mutable std::mutex mutex_;
  std::size_t free_;
  std::deque<std::move_only_function<void(Permit)>> waiting_;
};

}  // namespace parimonde::network::host

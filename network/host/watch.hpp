// A deadline over one step of a connection's task (a read, a write, a connect): when the
// deadline passes while the watch lives, the step is cancelled, and the watch tells that it
// was the deadline that ended it. The timer's handler runs on the executor given, which is
// the strand of the task that made the watch, so it never races the step it cancels.
#pragma once

#include <functional>
#include <memory>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "network/host/clocks.hpp"

namespace parimonde::network::host {

class Watch {
 public:
  // Runs `cancel` once `deadline` passes.
  Watch(const boost::asio::any_io_executor& executor, Instant deadline,
        std::function<void()> cancel);
  // Cancels the operations of `socket`, on its own executor.
  Watch(boost::asio::ip::tcp::socket& socket, Instant deadline);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Whether an operation that failed was ended by the deadline.
  bool fired() const { return state_->fired; }

 private:
  struct State {
    bool armed = true;
    bool fired = false;
  };
  boost::asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

}  // namespace parimonde::network::host

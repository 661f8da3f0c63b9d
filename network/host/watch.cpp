/*
 * Arms a timer whose handler shares `state_` with the watch, so the flags it reads still exist if
 * it runs after the watch is gone.
 */
#include "network/host/watch.hpp"

namespace parimonde::network::host {

Watch::Watch(const boost::asio::any_io_executor& executor, Instant deadline,
             std::function<void()> cancel)
    : timer_(executor), state_(std::make_shared<State>()) {
  timer_.expires_at(deadline);
  timer_.async_wait([state = state_, cancel = std::move(cancel)](boost::system::error_code ec) {
    if (ec || !state->armed) return;
    state->fired = true;
    cancel();
  });
}

Watch::Watch(boost::asio::ip::tcp::socket& socket, Instant deadline)
    : Watch(socket.get_executor(), deadline, [&socket] {
        boost::system::error_code ignored;
        socket.cancel(ignored);
      }) {}

Watch::~Watch() {
  // Cancelling cannot recall a handler already queued without an error; `armed` is what keeps that
  // one from calling `cancel`.
  state_->armed = false;
  timer_.cancel();
}

}  // namespace parimonde::network::host

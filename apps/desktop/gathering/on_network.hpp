// Runs one network task (the judge client's, a contribution) on the network runtime and waits for it, for a caller
// on a worker thread of its own (never the window's). The task's own deadlines bound the
// wait.
#pragma once

#include <optional>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "network/host/runtime.hpp"

namespace parimonde::desktop {

template <class T>
T on_network(boost::asio::awaitable<T> task) {
  namespace asio = boost::asio;
  // A spawned task's value must be default constructible, and a Result is not.
  auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);
  };
  return std::move(*asio::co_spawn(network::host::Runtime::get().io(), wrapped(std::move(task)),
                                   asio::use_future)
                        .get());
}

}  // namespace parimonde::desktop

// Runs one task of the judge client on the network runtime and waits for it, bounded, so a
// fault shows as a failure rather than a hang.
#pragma once

#include <chrono>
#include <future>
#include <optional>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "network/host/runtime.hpp"

namespace parimonde::network::join::testing {

template <class T>
T run(boost::asio::awaitable<T> task) {
  namespace asio = boost::asio;
  auto future = asio::co_spawn(
      host::Runtime::get().io(),
      [&task]() -> asio::awaitable<std::optional<T>> { co_return co_await std::move(task); },
      asio::use_future);
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not end";
    std::abort();
  }
  return std::move(*future.get());
}

}  // namespace parimonde::network::join::testing

// Runs one task of the judge client on the network runtime and waits for it, bounded, so a
// fault shows as a failure rather than a hang.
#pragma once

#include <chrono>
#include <future>
#include <optional>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "network/error.hpp"
#include "network/host/runtime.hpp"

namespace parimonde::network::join::testing {

// The task started; its value is wrapped, as a spawned task's value must be default
// constructible and a Result is not.
template <class T>
std::future<std::optional<T>> start(boost::asio::awaitable<T> task) {
  namespace asio = boost::asio;
  auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);
  };
  return asio::co_spawn(host::Runtime::get().io(), wrapped(std::move(task)), asio::use_future);
}

template <class T>
T wait(std::future<std::optional<T>> future) {
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not end";
    std::abort();
  }
  return std::move(*future.get());
}

template <class T>
T run(boost::asio::awaitable<T> task) {
  return wait(start(std::move(task)));
}

// A table case's outcome: the value `taken`, or else the failure `error`.
template <class T>
void expect_outcome(const Result<T>& got, const std::optional<T>& taken,
                    const std::optional<NetworkError>& error, std::string_view name) {
  if (taken) {
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    EXPECT_EQ(*got, *taken) << name;
  } else {
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error(), *error) << name << ": " << got.error().message();
  }
}

}  // namespace parimonde::network::join::testing

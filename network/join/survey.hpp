// The corpus survey's blocking work, moved onto the network runtime's blocking pool so no
// I/O thread ever waits on a disk. A job that fails inside gives the runtime's description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <type_traits>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <exception>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ingest/scanning/manifest.hpp"
#include "network/host/runtime.hpp"
#include "support/result.hpp"

namespace parimonde::network::join {

template <class T>
using Job = support::Result<T, std::string>;

// `work` once on the blocking pool, its value handed back; what it throws comes back as
// the runtime's description.
template <class Work, class T = std::invoke_result_t<Work&>>
boost::asio::awaitable<Job<T>> on_pool(Work work) {
  namespace asio = boost::asio;
  try {
    auto job = [work = std::move(work)]() mutable -> asio::awaitable<Job<T>> { co_return work(); };
    co_return co_await asio::co_spawn(host::Runtime::get().blocking(), std::move(job),
                                      asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string("the survey job failed: ") + e.what());
  } catch (...) {
    co_return std::unexpected(std::string("the survey job failed"));
  }
}

// manifest::survey of the entries whose sizes are named, on `threads` workers.
boost::asio::awaitable<Job<ingest::manifest::Manifest>> read(ingest::manifest::Manifest manifest,
                                                             std::set<std::uint64_t> sizes,
                                                             std::size_t threads);
// manifest::sizes of a folder.
boost::asio::awaitable<Job<ingest::manifest::Manifest>> walk(std::filesystem::path root,
                                                             ingest::manifest::Instance machine,
                                                             bool descend);

}  // namespace parimonde::network::join

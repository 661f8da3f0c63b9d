// The corpus survey's blocking work, moved onto the network runtime's blocking pool so no
// I/O thread ever waits on a disk. A job that fails inside gives the runtime's description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "ingest/scanning/manifest.hpp"
#include "support/result.hpp"

namespace parimonde::network::join {

template <class T>
using Job = support::Result<T, std::string>;

// manifest::survey of the entries whose sizes are named, on `threads` workers.
boost::asio::awaitable<Job<ingest::manifest::Manifest>> read(ingest::manifest::Manifest manifest,
                                                             std::set<std::uint64_t> sizes,
                                                             std::size_t threads);
// manifest::sizes of a folder.
boost::asio::awaitable<Job<ingest::manifest::Manifest>> walk(std::filesystem::path root,
                                                             ingest::manifest::Instance machine,
                                                             bool descend);

}  // namespace parimonde::network::join

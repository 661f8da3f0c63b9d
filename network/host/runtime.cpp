#include "network/host/runtime.hpp"

#include <thread>

#include <boost/asio/executor_work_guard.hpp>

namespace parimonde::network::host {

namespace {

constexpr unsigned kIoThreads = 4;
constexpr unsigned kBlockingThreads = 8;
constexpr unsigned kSealingThreads = 2;  // as many as large answers sealed at once

}  // namespace

Runtime::Runtime()
    : io_(static_cast<int>(kIoThreads)), blocking_(kBlockingThreads), sealing_(kSealingThreads) {
  for (unsigned i = 0; i < kIoThreads; ++i)
    std::thread([this] {
      auto work = boost::asio::make_work_guard(io_);
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          // A handler that throws ends only itself; the thread serves on.
        }
      }
    }).detach();
}

Runtime& Runtime::get() {
  static Runtime* const runtime = new Runtime();
  return *runtime;
}

}  // namespace parimonde::network::host

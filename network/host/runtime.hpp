// The network's runtime: a few threads running the sockets and timers of every listener
// and connection, a pool for blocking work (answers read from the workspace, folder
// surveys), so no socket ever waits behind a disk, and a small one for sealing large answers.
//
// One per process, started on first use and never stopped: the server's loops run until
// the process ends, and no code runs at shut-down.
#pragma once

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace parimonde::network::host {

class Runtime {
 public:
  static Runtime& get();

  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& blocking() { return blocking_; }
  // Where large answers are sealed while they are written, so that they never queue
  // behind the answers being read from the workspace.
  boost::asio::thread_pool& sealing() { return sealing_; }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  ~Runtime() = delete;  // lives as long as the process

  boost::asio::io_context io_;
  boost::asio::thread_pool blocking_;
  boost::asio::thread_pool sealing_;
};

}  // namespace parimonde::network::host

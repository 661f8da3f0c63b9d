#include "network/host/listeners.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "network/host/connection.hpp"
#include "network/host/runtime.hpp"

namespace parimonde::network::host {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::error_code system_error(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

// A listening acceptor on a socket opened close-on-exec, so that no program this process
// starts inherits it.
boost::system::error_code open(tcp::acceptor& acceptor, const tcp::endpoint& at, int backlog,
                               bool v6_only) {
  const int fd = ::socket(at.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {errno, boost::system::system_category()};
  boost::system::error_code ec;
  acceptor.assign(at.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return ec;
  }
  if (v6_only) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(backlog, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) acceptor.close();
  return ec;
}

asio::awaitable<void> pause(tcp::acceptor& acceptor) {
  asio::steady_timer timer(acceptor.get_executor(), std::chrono::milliseconds(100));
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Waits for a connection to be ready before taking a permit, so that a loop waiting on a
// quiet listener holds none: the permits are the open connections' alone.
asio::awaitable<void> serve(tcp::acceptor acceptor, std::shared_ptr<const Router> router,
                            std::shared_ptr<Doors> doors) {
  for (;;) {
    boost::system::error_code ec;
    co_await acceptor.async_wait(tcp::acceptor::wait_read,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      co_await pause(acceptor);
      continue;
    }
    Gate::Permit permit = co_await doors->open->take(asio::use_awaitable);
    const asio::any_io_executor strand = asio::make_strand(acceptor.get_executor());
    tcp::socket socket(strand);
    acceptor.accept(socket, ec);  // the listener does not block: nothing ready is no wait
    if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
    if (ec) {
      // No descriptor left, say: wait a little before the next try, holding the permit.
      co_await pause(acceptor);
      continue;
    }
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    // An answer goes out in several writes; none may wait for the judge's delayed ACK.
    socket.set_option(tcp::no_delay(true), ec);
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec) continue;  // gone already
    const Address ip = unmapped(remote.address());
    auto held = doors->enter(ip);
    if (!held) continue;  // closed without a byte written
    asio::co_spawn(strand,
                   connection(std::move(socket), router, doors->limits, std::move(permit),
                              std::move(*held), Peer{remote, ip}),
                   asio::detached);
  }
}

}  // namespace

support::Result<Listening, std::error_code> listen(std::uint16_t port, const Limits& limits,
                                                   Router router) {
  auto& io = Runtime::get().io();
  tcp::acceptor v4(io);
  if (auto ec = open(v4, tcp::endpoint(asio::ip::address_v4::any(), port), 128, false))
    return std::unexpected(system_error(ec));
  boost::system::error_code ec;
  Listening listening;
  listening.address = v4.local_endpoint(ec);
  if (ec) return std::unexpected(system_error(ec));

  tcp::acceptor v6(io);
  listening.v6 =
      !open(v6, tcp::endpoint(asio::ip::address_v6::any(), listening.address.port()), 1024, true);

  listening.doors = std::make_shared<Doors>(limits);
  auto shared = std::make_shared<const Router>(std::move(router));
  asio::co_spawn(io, serve(std::move(v4), shared, listening.doors), asio::detached);
  if (listening.v6) asio::co_spawn(io, serve(std::move(v6), shared, listening.doors), asio::detached);
  return listening;
}

}  // namespace parimonde::network::host

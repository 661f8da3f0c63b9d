#include "apps/desktop/commands/router.hpp"

// Asio with GCC 12 needs <utility> first.
#include <utility>

#include <exception>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "apps/desktop/commands/to_message.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

// Bodies answer with values; an exception here is a fault inside a body. It must not
// escape into the shell's event loop or end a worker thread, so it becomes the answer.
Reply run_body(const Command& command, std::string_view name, const json::Value& args,
               const Managed& managed, Events& events) {
  try {
    Call call(name, args, managed, events);
    return command.body(call);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("command {} failed inside: {}", name, e.what()));
  } catch (...) {
    return std::unexpected(fmt::format("command {} failed inside", name));
  }
}

}  // namespace

std::string not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

Router::Router(Table table, Managed managed, Events& events, std::size_t workers)
    : table_(std::move(table)),
      managed_(std::move(managed)),
      events_(events),
      workers_(workers == 0 ? 1 : workers) {}

Router::~Router() {
  if (pool_) pool_->join();
}

boost::asio::thread_pool& Router::pool() {
  std::call_once(pool_once_,
                 [this] { pool_ = std::make_unique<boost::asio::thread_pool>(workers_); });
  return *pool_;
}

bool Router::dispatch(std::string_view name, const json::Value& args, Respond respond) {
  const Command* command = table_.find(name);
  if (command == nullptr) {
    respond(std::unexpected(not_found(name)));
    return false;
  }
  if (command->runs == Runs::sync) {
    respond(run_body(*command, name, args, managed_, events_));
    return true;
  }
  // Starting the workers can fail (no thread to be had); that must not escape into the
  // shell's event loop either.
  boost::asio::thread_pool* workers = nullptr;
  try {
    workers = &pool();
  } catch (const std::exception& e) {
    respond(std::unexpected(fmt::format("command {} failed inside: {}", name, e.what())));
    return true;
  }
  boost::asio::post(*workers, [this, command, name = std::string(name), args = args,
                               respond = std::move(respond)]() mutable {
    respond(run_body(*command, name, args, managed_, events_));
  });
  return true;
}

bool Router::dispatch_text(std::string_view name, std::string_view args_json, Respond respond) {
  auto doc = json::parse(args_json);
  if (!doc) {
    if (table_.find(name) == nullptr) {
      respond(std::unexpected(not_found(name)));
      return false;
    }
    respond(std::unexpected(to_message(doc.error())));
    return true;
  }
  return dispatch(name, doc->root(), std::move(respond));
}

}  // namespace parimonde::desktop::commands

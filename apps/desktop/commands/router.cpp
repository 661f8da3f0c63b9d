#include "apps/desktop/commands/router.hpp"

// Asio with GCC 12 needs <utility> first.
#include <utility>

#include <atomic>
#include <exception>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

// A responder that passes on the first answer only.
Respond once(Respond respond) {
  struct State {
    std::atomic<bool> answered{false};
    Respond respond;
  };
  auto state = std::make_shared<State>();
  state->respond = std::move(respond);
  return [state](Reply reply) {
    if (!state->answered.exchange(true)) state->respond(std::move(reply));
  };
}

// Bodies answer with values; an exception here is a fault inside a body. It must not
// escape into the shell's event loop or end a worker thread, so it becomes the answer.
void run_row(const Row& row, Channel channel, std::string_view name, const json::Value& args,
             const Managed& managed, Events& events, const Respond& respond) {
  try {
    Call call(name, args, managed, events, channel);
    row.run(call, respond);
  } catch (const std::exception& e) {
    respond(std::unexpected(Error(Code::Internal, failed_inside(channel, name, e.what()))));
  } catch (...) {
    respond(std::unexpected(Error(Code::Internal, failed_inside(channel, name))));
  }
}

}  // namespace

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
  const Channel channel = table_.channel();
  const Row* row = table_.find(name);
  if (row == nullptr) {
    respond(std::unexpected(Error(Code::NotFound, not_found(channel, name))));
    return false;
  }
  Respond answer = once(std::move(respond));
  if (row->runs != Runs::Async) {
    run_row(*row, channel, name, args, managed_, events_, answer);
    return true;
  }
  // Starting the workers can fail (no thread to be had); that must not escape into the
  // shell's event loop either.
  boost::asio::thread_pool* workers = nullptr;
  try {
    workers = &pool();
  } catch (const std::exception& e) {
    answer(std::unexpected(Error(Code::Internal, failed_inside(channel, name, e.what()))));
    return true;
  }
  boost::asio::post(*workers, [this, row, channel, name = std::string(name), args = args,
                               answer = std::move(answer)] {
    run_row(*row, channel, name, args, managed_, events_, answer);
  });
  return true;
}

bool Router::dispatch_text(std::string_view name, std::string_view args_json, Respond respond) {
  auto doc = json::parse(args_json);
  if (!doc) {
    if (table_.find(name) == nullptr) {
      respond(std::unexpected(Error(Code::NotFound, not_found(table_.channel(), name))));
      return false;
    }
    respond(std::unexpected(Error(doc.error())));
    return true;
  }
  return dispatch(name, doc->root(), std::move(respond));
}

}  // namespace parimonde::desktop::commands

#include "apps/desktop/commands/router.hpp"

// Asio with GCC 12 needs <utility> first.
#include <utility>

#include <atomic>
#include <exception>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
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

struct Router::Workers {
  explicit Workers(std::size_t threads) : pool(threads), line(pool.get_executor()) {}
  boost::asio::thread_pool pool;
  // A strand runs its tasks one at a time in the order they were posted.
  boost::asio::strand<boost::asio::thread_pool::executor_type> line;
};

Router::Router(Table table, Managed managed, Events& events, std::size_t workers)
    : table_(std::move(table)),
      managed_(std::move(managed)),
      events_(events),
      threads_(workers == 0 ? 1 : workers) {}

Router::~Router() {
  if (workers_) workers_->pool.join();
}

Router::Workers& Router::workers() {
  std::call_once(workers_once_, [this] { workers_ = std::make_unique<Workers>(threads_); });
  return *workers_;
}

bool Router::dispatch(std::string_view name, const json::Value& args, Respond respond) {
  const Channel channel = table_.channel();
  const Row* row = table_.find(name);
  if (row == nullptr) {
    respond(std::unexpected(Error(Code::NotFound, not_found(channel, name))));
    return false;
  }
  Respond answer = once(std::move(respond));
  if (row->runs != Runs::Async && row->runs != Runs::Ordered) {
    run_row(*row, channel, name, args, managed_, events_, answer);
    return true;
  }
  // Starting the workers can fail (no thread to be had); that must not escape into the
  // shell's event loop either.
  Workers* workers = nullptr;
  try {
    workers = &this->workers();
  } catch (const std::exception& e) {
    answer(std::unexpected(Error(Code::Internal, failed_inside(channel, name, e.what()))));
    return true;
  }
  auto task = [this, row, channel, name = std::string(name), args = args,
               answer = std::move(answer)] {
    run_row(*row, channel, name, args, managed_, events_, answer);
  };
  if (row->runs == Runs::Ordered)
    boost::asio::post(workers->line, std::move(task));
  else
    boost::asio::post(workers->pool, std::move(task));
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

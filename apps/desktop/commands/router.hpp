// The single entry through which the shell hands over every named call from the page on
// one road (the commands, or the window's services). It looks the name up in its table,
// runs the row (Sync and Window rows at once on the calling thread, Async rows as tasks on
// its worker pool, Ordered rows on the pool one after another in the order they came) and
// answers exactly once through the `respond` callback. The router takes no lock of its own
// and keeps nothing between calls but the line of Ordered rows not yet run. One router
// serves one workspace, so its one line keeps every decision's changes in order.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "apps/desktop/commands/channel.hpp"
#include "apps/desktop/commands/events.hpp"
#include "apps/desktop/commands/reply.hpp"
#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/core/app_state.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {

class Router {
 public:
  // `events` must outlive the router. The worker pool is created on the first Async or Ordered call.
  Router(Table table, Managed managed, Events& events, std::size_t workers = 4);
  // Waits for every task already started to end.
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Answers through `respond` exactly once: for a Sync row before returning, for an Async
  // or Ordered one later from a worker thread (the shell hops to the main thread itself), for a Window
  // row when the window is done. A name that is no row answers not_found(channel, name) at
  // once and returns false; otherwise returns true. A body that throws answers
  // failed_inside(channel, name, its exception's text) instead (a store lock it held is
  // then poisoned), unless it had answered already.
  bool dispatch(std::string_view name, const support::json::Value& args, Respond respond);
  // The same with the argument object as JSON text; text that does not parse is refused
  // with the JSON reader's sentence.
  bool dispatch_text(std::string_view name, std::string_view args_json, Respond respond);

  const Table& table() const { return table_; }
  const Managed& managed() const { return managed_; }
  Events& events() const { return events_; }

 private:
  struct Workers;
  Workers& workers();
  Table table_;
  Managed managed_;
  Events& events_;
  std::size_t threads_;
  std::once_flag workers_once_;
  std::unique_ptr<Workers> workers_;
};

}  // namespace parimonde::desktop::commands

// The one table from command name to body. Names match byte for byte, in full and
// case-sensitively. Each feature area adds its rows through an add_*_commands function;
// shipped_table() is every row of the program.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "apps/desktop/commands/call.hpp"
#include "apps/desktop/commands/reply.hpp"

namespace parimonde::desktop::commands {

enum class Runs {
  sync,   // on the caller's (main) thread, before dispatch returns
  async,  // as a task on the worker pool; arguments are read there too
};

// A body reads its arguments and state from the Call and answers.
using Body = std::function<Reply(Call&)>;

// A body whose errors keep their kind answers as a Reply with the error's sentence.
template <class F>
Body answering(F body) {
  if constexpr (std::is_same_v<std::invoke_result_t<F&, Call&>, Reply>) {
    return body;
  } else {
    return [body = std::move(body)](Call& call) -> Reply {
      Result<Json> out = body(call);
      if (!out) return std::unexpected(out.error().sentence());
      return std::move(*out);
    };
  }
}

struct Command {
  Runs runs = Runs::sync;
  Body body;
};

class Table {
 public:
  // A name added twice keeps the first row. `body` answers a Reply or a Result<Json>.
  template <class F>
  void add(std::string name, Runs runs, F body) {
    add_row(std::move(name), runs, answering(std::move(body)));
  }
  const Command* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }

 private:
  void add_row(std::string name, Runs runs, Body body);
  std::map<std::string, Command, std::less<>> rows_;
};

// Every command of the program.
Table shipped_table();

}  // namespace parimonde::desktop::commands

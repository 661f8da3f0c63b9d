// The one table from command name to body. Names match byte for byte, in full and
// case-sensitively. Each feature area adds its rows through an add_*_commands function;
// shipped_table() is every row of the program.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "apps/desktop/commands/call.hpp"
#include "apps/desktop/commands/reply.hpp"

namespace parimonde::desktop::commands {

enum class Runs {
  sync,   // on the caller's (main) thread, before dispatch returns
  async,  // as a task on the worker pool; arguments are read there too
};

// A body reads its arguments and state from the Call and answers.
using Body = std::function<Reply(Call&)>;

struct Command {
  Runs runs = Runs::sync;
  Body body;
};

class Table {
 public:
  // A name added twice keeps the first row.
  void add(std::string name, Runs runs, Body body);
  const Command* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }

 private:
  std::map<std::string, Command, std::less<>> rows_;
};

// Every command of the program.
Table shipped_table();

}  // namespace parimonde::desktop::commands

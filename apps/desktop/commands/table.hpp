// The one command contract: a command is one row of one table, with its name, where it
// runs, its argument table (apps/desktop/commands/args.hpp), the shape of its answer
// (apps/desktop/commands/shape.hpp) and a body over its context
// (apps/desktop/commands/call.hpp):
//
//   table.add(command<Rename>(
//       "name_this_instance", Runs::Sync, {{"name", Required, &Rename::name}},
//       shape::named("Instance"),
//       [](Call& call, const Rename& args) -> Result<Json> {
//         Named* named = TRY(call.named());
//         return Json{instance_json(TRY(named->rename(args.name)))};
//       }));
//
// The window's own services are rows of a table of the service road (Runs::Window), whose
// bodies answer through the responder they are handed, when the window is done. Names
// match byte for byte, in full and case-sensitively; a name added twice keeps the first
// row. The table prints its rows' shapes, with the events the page may listen to, as its
// schema, from which the page's client is generated. Each feature area
// adds its rows through an add_*_commands function; shipped_table() is every command of
// the program.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "apps/desktop/commands/args.hpp"
#include "apps/desktop/commands/call.hpp"
#include "apps/desktop/commands/channel.hpp"
#include "apps/desktop/commands/reply.hpp"
#include "apps/desktop/commands/shape.hpp"
#include "apps/desktop/export/pipeline.hpp"

namespace parimonde::desktop::commands {

enum class Runs {
  Sync,    // on the caller's (main) thread, answered before dispatch returns
  Async,   // as a task on the worker pool; arguments are read there too
  // On the worker pool, one at a time in the order dispatched: each sees every change an
  // earlier one made. A decision's changes and the reads that must follow them (its view,
  // its history) run so, as the page sent them, without holding the window.
  Ordered,
  Window,  // a service of the window, on the main thread; answered when the window is done
};

// "sync", "async", "ordered", "window".
std::string_view runs_name(Runs runs);

// What a row runs: reads its arguments from the Call and answers exactly once.
using Handler = std::function<void(Call&, const Respond&)>;

// One argument key a row reads, as its table names it, with the shape of its value.
struct Key {
  std::string name;
  bool required = false;
  shape::Shape shape = shape::any();
  bool operator==(const Key&) const = default;
};

struct Row {
  std::string name;
  Runs runs = Runs::Sync;
  Handler run;
  // The keys its argument table reads, in table order; only a row made by command() or
  // service() knows them (a body that reads its own arguments does not say).
  std::vector<Key> keys;
  bool keys_known = false;
  shape::Shape answer = shape::any();
  // The events the row may send while it runs, by name (Table::event).
  std::vector<std::string> events;
  // Where the page's client puts its function: in a group under its own name
  // (api.corpus.view), or at the top under the command's name when there is no group.
  std::string group = {};
  std::string function = {};
};

// `row` with its page function in `group`, named `function`.
inline Row grouped(std::string group, std::string function, Row row) {
  row.group = std::move(group);
  row.function = std::move(function);
  return row;
}

template <class A>
std::vector<Key> keys_of(std::initializer_list<Arg<A>> args) {
  std::vector<Key> out;
  for (const Arg<A>& arg : args)
    out.push_back({std::string(arg.key), arg.presence == Required, arg.shape});
  return out;
}

// A command's row: `body` is `Result<Json>(Call&, const A&)`, over the record that `args`
// reads, and answers `answer`'s shape.
template <class A, class Body>
Row command(std::string name, Runs runs, std::initializer_list<Arg<A>> args, shape::Shape answer,
            Body body) {
  return {std::move(name),
          runs,
          [table = std::vector<Arg<A>>(args), body = std::move(body)](Call& call,
                                                                      const Respond& respond) {
            Result<A> read = read_args(call, std::span<const Arg<A>>(table));
            if (!read) return respond(std::unexpected(read.error()));
            Result<Json> out = body(call, *read);
            if (!out) return respond(std::unexpected(out.error()));
            respond(std::move(*out));
          },
          keys_of(args),
          true,
          std::move(answer),
          {}};
}

// A service's row: `body` is `void(Call&, const A&, Respond)` and answers through the
// responder, now or later; arguments that do not read are answered by the router.
template <class A, class Body>
Row service(std::string name, std::initializer_list<Arg<A>> args, Body body) {
  return {std::move(name),
          Runs::Window,
          [table = std::vector<Arg<A>>(args), body = std::move(body)](Call& call,
                                                                      const Respond& respond) {
            Result<A> read = read_args(call, std::span<const Arg<A>>(table));
            if (!read) return respond(std::unexpected(read.error()));
            body(call, *read, respond);
          },
          keys_of(args),
          true,
          shape::any(),
          {}};
}

class Table {
 public:
  explicit Table(Channel channel = Channel::Command) : channel_(channel) {}

  Channel channel() const { return channel_; }

  void add(Row row);
  // A row whose body reads its own arguments from the Call (`Reply(Call&)` or
  // `Result<Json>(Call&)`).
  template <class F>
  void add(std::string name, Runs runs, F body) {
    add(Row{std::move(name),
            runs,
            [body = std::move(body)](Call& call, const Respond& respond) {
              auto out = body(call);
              if (!out) return respond(std::unexpected(Error(out.error())));
              respond(std::move(*out));
            },
            {},
            false,
            shape::any(),
            {}});
  }

  const Row* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }

  struct Listed {
    std::string name;
    Runs runs;
    bool operator==(const Listed&) const = default;
  };
  // Every row in byte order of name.
  std::vector<Listed> list() const;

  // An event the page may listen to, with its payload's shape; the first kept.
  void event(std::string name, shape::Shape payload);

  // Every row with the shapes of its arguments and answer, the events and the named
  // shapes, as JSON text:
  //   {"commands": [{"name", "runs", "args": [{"key", "required", "type"}], "answer",
  //                  "events": [name], and for a grouped row "group", "function"}],
  //    "events": [{"name", "payload"}], "types": [{"name", "type"}]}
  std::string schema() const;

 private:
  Channel channel_;
  std::map<std::string, Row, std::less<>> rows_;
  std::map<std::string, shape::Shape, std::less<>> events_;
};

// Every command of the program; the export rows print with `print` (none: they refuse).
Table shipped_table(exporting::Printer print = {});

}  // namespace parimonde::desktop::commands

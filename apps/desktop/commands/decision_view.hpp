// The decision view as an answer:
//   "decision_view" {decision, held}: the decision's view (apps/desktop/decisions/view.hpp)
//   as JSON, or the sentence of the first step that failed ("decision {id} not found").
// Every command that changes a decision commits under the store's lock, releases it, and
// then answers the view of the same decision, built under a hold of its own. Each such row
// reads "held", the revision of the view the page holds: absent, the whole view; given
// (0 for none), the answer carries its own revision and, over a view recently answered,
// only what changed since (decisions::json_text).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/decisions/view.hpp"

namespace parimonde::desktop::commands {

// The view of `decision`, built under a hold of the store's lock of its own: the caller
// must not hold the lock.
Result<decisions::DecisionView> view_of(const Call& call, std::string_view decision);

// The view as the answer to a caller holding `held`.
inline Json view_json(const decisions::DecisionView& view,
                      std::optional<std::uint64_t> held = std::nullopt) {
  return Json{held ? decisions::json_text(view, *held) : decisions::json_text(view)};
}

// A row that answers the decision's view: `body` is
// `Result<decisions::DecisionView>(Call&, const A&)`, and the row reads "held" beside `args`.
template <class A, class Body>
Row view_command(std::string name, Runs runs, std::initializer_list<Arg<A>> args, Body body) {
  Row row = command<A>(
      std::move(name), runs, args, shape::named("ViewAnswer"),
      [body = std::move(body)](Call& call, const A& a) -> Result<Json> {
        const std::optional<std::uint64_t> held = TRY(call.optional_count("held"));
        return view_json(TRY(body(call, a)), held);
      });
  row.keys.push_back({"held", false, shape::nullable(shape::number())});
  return row;
}

void add_decision_view_commands(Table& table);

}  // namespace parimonde::desktop::commands

// The three questions every kind answers on the execution road, and the candidate check
// that many kinds' checks share.
//
// A family of kinds declares, for each of its kinds K, the overloads
//   store::Result<void> check(const Context&, const K&);    // before the transaction
//   store::Result<std::optional<Command>> inverse(const Context&, const K&);
//   store::Result<void> apply(const Context&, const K&);    // inside the transaction
// in its own header, which execute.cpp includes. `check` reads and writes nothing but
// refusals; `inverse` reads the state just before the change (none: the command cannot be
// undone); `apply` writes the change. A kind whose family has not declared them is refused
// before anything is written, never carried out halfway.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "command/command.hpp"
#include "kernel/graph.hpp"
#include "kernel/ids.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace parimonde::command {

// What an arm may touch: the store, inside the caller's lock (and the road's transaction
// once it has begun), and the decision whose log receives the command.
struct Context {
  store::Store& store;
  std::string_view decision;
  // The decision's graph as it stands, from a caller that keeps it current: a new answer's
  // expectation is read from it instead of the store's reading.
  const kernel::PreferenceGraph* graph = nullptr;
};

// NotFound "candidate {id}" unless the id is one of the decision's candidates, archived
// ones included; a failure to read them is passed on. The list form reads them once and
// refuses the first id, in order, that is not among them.
store::Result<void> check_candidate(const Context& ctx, const kernel::CandidateId& id);
store::Result<void> check_candidates(const Context& ctx, std::span<const kernel::CandidateId> ids);
// NotFound "decision {id}" unless the context's decision exists.
store::Result<void> check_decision(const Context& ctx);

// The refusal of a kind whose family has not declared an arm.
template <class K>
store::StoreError not_built() {
  return store::StoreError::refused(
      fmt::format("this version cannot carry out a “{}” change", K::kOp));
}
template <class K>
store::Result<void> check(const Context&, const K&) {
  return std::unexpected(not_built<K>());
}
template <class K>
store::Result<std::optional<Command>> inverse(const Context&, const K&) {
  return std::unexpected(not_built<K>());
}
template <class K>
store::Result<void> apply(const Context&, const K&) {
  return std::unexpected(not_built<K>());
}

}  // namespace parimonde::command

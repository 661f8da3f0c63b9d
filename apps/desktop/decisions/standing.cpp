/*
 * Works out how two candidates relate in a decision's graph and writes that as JSON. The stored
 * answers are read under the lock, and the graph is completed and queried after it.
 */
#include "apps/desktop/decisions/standing.hpp"

#include "store/answers.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::decisions {

std::string json_text(const PairStanding& standing) {
  support::json::Writer w;
  w.begin_object();
  kernel::write_relation_members(w, standing.relation, standing.witness);
  w.end_object();
  return w.take();
}

Result<PairStanding> pair_standing(GuardedStore& store, std::string_view decision,
                                   std::string_view a, std::string_view b) {
  // The graph the view keeps, grown after the lock is released.
  store::PendingGraph pending = TRY([&]() -> Result<store::PendingGraph> {
    auto workspace = TRY(store.lock());
    // Moved out of the read's result so that it outlives the lock.
    return std::move(TRY(store::Answers(*workspace).read(decision)).graph);
  }());
  const auto graph = TRY(std::move(pending).take());
  const kernel::CandidateId first(a), second(b);
  PairStanding out;
  out.relation = TRY(graph->relation(first, second));
  // Asked in the same order as the relation, so both describe first against second.
  out.witness = TRY(graph->explain(first, second));
  return out;
}

}  // namespace parimonde::desktop::decisions

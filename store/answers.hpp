// Answers: all that the decision view reads of a decision's recorded answers, from one
// walk over them.
//
// `read(decision)` answers exactly what History::current_graph,
// Summaries::crosscheck_summary and Summaries::counterbalancing_summary answer for the
// decision, but reads each event row once, and its retirement and judgement provenance
// once, instead of once for each of the three. A database failure, or an event that
// does not read, is the whole answer; a history the kernel refuses is the graph's failure,
// when it is taken; the cross-check summary's own failure (an expectation that does not
// read) is kept in `crosschecks`, for a caller that reports failures in an order of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "kernel/graph.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/summaries.hpp"

namespace parimonde::store {

class GraphSlot;

// The graph of the answers one reading walked, grown when it is taken: the reading is made
// under the store's lock, and the graph, whose growth is the long part, is taken after it
// is released. A graph taken holds exactly the answers its reading walked, whatever was
// recorded or read since; two takings never grow it at once. Dropped without taking, it
// costs nothing. Move-only.
class PendingGraph {
 public:
  PendingGraph(std::shared_ptr<GraphSlot> slot, std::size_t count);
  PendingGraph(PendingGraph&& other) noexcept;
  PendingGraph& operator=(PendingGraph&& other) noexcept;
  PendingGraph(const PendingGraph&) = delete;
  PendingGraph& operator=(const PendingGraph&) = delete;
  ~PendingGraph();

  // Fails as the build of those answers fails (an event the kernel refuses). Once only.
  Result<std::shared_ptr<const kernel::PreferenceGraph>> take() &&;

 private:
  std::shared_ptr<GraphSlot> slot_;
  std::size_t count_ = 0;
};

struct AnswerReading {
  // Unchanged once taken (a later reading grows a copy).
  PendingGraph graph;
  Result<CrossCheckSummary> crosschecks;
  Counterbalancing counterbalancing;
};

class Answers : public Concern {
 public:
  using Concern::Concern;

  // Under the store's lock; the graph is taken after it.
  Result<AnswerReading> read(std::string_view decision);
  // The graph of `read` without the tallies, to be taken after the lock.
  Result<PendingGraph> pending_graph(std::string_view decision);
  // The same taken at once, failing where it fails, for a caller that needs it under the
  // lock: nothing is grown unless answers were recorded since the last reading's graph was
  // taken.
  Result<std::shared_ptr<const kernel::PreferenceGraph>> graph(std::string_view decision);
};

}  // namespace parimonde::store

// Answers: all that the decision view reads of a decision's recorded answers, from one
// walk over them.
//
// `read(decision)` answers exactly what History::current_graph,
// Summaries::crosscheck_summary and Summaries::counterbalancing_summary answer for the
// decision, but reads each event row once, joined with its retirement and its judgement
// provenance, instead of once for each of the three. A database failure, or a failure of
// the graph (an event that does not read, a history the kernel refuses), is the whole
// answer; the cross-check summary's own failure (an expectation that does not read) is
// kept in `crosschecks`, for a caller that reports failures in an order of its own.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "kernel/graph.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/summaries.hpp"

namespace parimonde::store {

struct AnswerReading {
  // The connection's kept graph, unchanged while it is held (a later reading grows a copy).
  std::shared_ptr<const kernel::PreferenceGraph> graph;
  Result<CrossCheckSummary> crosschecks;
  Counterbalancing counterbalancing;
};

class Answers : public Concern {
 public:
  using Concern::Concern;

  Result<AnswerReading> read(std::string_view decision);
  // The graph of `read` without the tallies, failing where it fails, and without a copy:
  // the connection keeps it, grown by the answers recorded since, until its next reading.
  Result<const kernel::PreferenceGraph*> graph(std::string_view decision);
};

}  // namespace parimonde::store

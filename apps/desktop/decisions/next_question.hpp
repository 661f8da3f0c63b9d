// The pair a decision's view offers to be judged next.
//
// Mostly the kernel's most informative comparison for the goal; now and then, within a
// quota, a cross-check instead: a pair whose order the graph has only inferred, chosen
// where a contrary answer would change what the goal depends on, asked to test the
// inference. A cross-check is due while the graph has at least 8 direct relations and
// fewer answers were given on inferred pairs ("asked") than one per 20 relations, and at
// least one: so it stays on offer, view after view, until it is answered or skipped.
// Nothing is kept between calls and nothing fails: without a cross-check the ordinary
// question is asked.
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/elicit.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"

namespace parimonde::desktop::decisions {

// f >= 8 and asked < max(1, f / 20), in whole numbers.
bool crosscheck_due(std::uint64_t direct_relations, std::uint64_t asked);

// `graph` is the decision's current graph (its active candidates, events and retirements)
// and `direct_relations` its count of them. A cross-check has reason CROSS_CHECK, expected
// gain 0 and its two ids in the graph's order; otherwise the first informative comparison
// for the owner, or none.
std::optional<kernel::Comparison> next_question(const kernel::PreferenceGraph& graph,
                                                const kernel::RankingGoal& goal,
                                                std::uint64_t direct_relations,
                                                std::uint64_t asked);

}  // namespace parimonde::desktop::decisions

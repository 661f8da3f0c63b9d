#include "apps/desktop/decisions/next_question.hpp"

#include <algorithm>

#include "kernel/crosscheck_search.hpp"

namespace parimonde::desktop::decisions {

bool crosscheck_due(std::uint64_t direct_relations, std::uint64_t asked) {
  return direct_relations >= 8 && asked < std::max<std::uint64_t>(1, direct_relations / 20);
}

std::optional<kernel::Comparison> next_question(const kernel::PreferenceGraph& graph,
                                                const kernel::RankingGoal& goal,
                                                std::uint64_t direct_relations,
                                                std::uint64_t asked) {
  if (crosscheck_due(direct_relations, asked)) {
    // The search over the graph gives the pair a search that built the graph afresh from
    // the same events, and one more for every pair it tests, would give.
    if (auto check = kernel::crosscheck::next_crosscheck(graph, goal))
      return kernel::Comparison{std::move(check->left), std::move(check->right),
                                kernel::ComparisonReason::CROSS_CHECK, 0};
  }
  auto informative = kernel::informative_comparisons(graph, goal, 1, kernel::Party::owner());
  if (informative.empty()) return std::nullopt;
  return std::move(informative.front());
}

}  // namespace parimonde::desktop::decisions

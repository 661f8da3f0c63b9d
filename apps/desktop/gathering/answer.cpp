#include "apps/desktop/gathering/answer.hpp"

namespace parimonde::desktop::gathering {

std::variant<comparators::serve::Reply, comparators::serve::Ask> answer(
    Gathered&, comparators::serve::Ask ask, const std::optional<std::string>&) {
  return ask;
}

}  // namespace parimonde::desktop::gathering

#include "apps/desktop/decisions/ranking_json.hpp"

#include <algorithm>
#include <cstdint>

namespace parimonde::desktop::decisions {

void write_ranking(support::json::Writer& w, const kernel::Ranking& r,
                   std::span<const kernel::CandidateId> listed) {
  kernel::write(w, r, [listed](support::json::Writer& out, const kernel::CandidateId& m) {
    out.number(static_cast<std::uint64_t>(std::ranges::lower_bound(listed, m) - listed.begin()));
  });
}

}  // namespace parimonde::desktop::decisions

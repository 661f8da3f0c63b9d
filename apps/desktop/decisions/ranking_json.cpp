#include "apps/desktop/decisions/ranking_json.hpp"

#include <algorithm>
#include <cstdint>

#include "kernel/conflict.hpp"

namespace parimonde::desktop::decisions {

void write_ranking(support::json::Writer& w, const kernel::Ranking& r,
                   std::span<const kernel::CandidateId> listed) {
  using kernel::token;
  w.begin_object();
  w.key("goal");
  kernel::write(w, r.goal);
  w.key("status").begin_object().key("status").string(token(r.status.kind));
  if (r.status.kind == kernel::RankingStatus::Kind::TOP_K_RESOLVED)
    w.key("k").number(r.status.k);
  w.end_object();
  w.key("rows").begin_array();
  for (const kernel::RankRow& row : r.rows) {
    w.begin_object();
    w.key("from").number(row.from);
    w.key("to").number(row.to);
    w.key("kind").string(token(row.kind));
    w.key("members").begin_array();
    for (const kernel::CandidateId& m : row.members)
      w.number(static_cast<std::uint64_t>(std::ranges::lower_bound(listed, m) - listed.begin()));
    w.end_array();
    w.end_object();
  }
  w.end_array();
  const kernel::RankingStats& s = r.stats;
  w.key("stats").begin_object();
  w.key("candidates").number(s.candidates);
  w.key("direct_relations").number(s.direct_relations);
  w.key("superseded_events").number(s.superseded_events);
  w.key("inferred_relations").number(s.inferred_relations);
  w.key("unresolved_pairs").number(s.unresolved_pairs);
  w.key("conflicted_pairs").number(s.conflicted_pairs);
  w.key("skipped_pairs").number(s.skipped_pairs);
  w.key("conflicts").number(s.conflicts);
  w.key("retired_relations").number(s.retired_relations);
  w.end_object();
  w.key("conflicts");
  kernel::write_conflicts(w, r.conflicts);
  w.end_object();
}

}  // namespace parimonde::desktop::decisions

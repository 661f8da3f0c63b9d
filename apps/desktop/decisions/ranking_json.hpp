// A ranking as the page reads it: the kernel's ranking object, but each row names its
// members by their places in a list of candidates its holder sends once beside it (the
// decision view's "candidates", the layered view's "candidates"), so no id is sent again
// for every ranking that places it:
//   {"goal", "status", "rows": [{"from", "to", "kind", "members": [place]}], "stats",
//    "conflicts"}
#pragma once

#include <span>

#include "apps/desktop/decisions/shown.hpp"
#include "kernel/ids.hpp"
#include "kernel/ranking.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::decisions {

// `listed` is the holder's list, ascending by id, and holds every member.
void write_ranking(support::json::Writer& w, const kernel::Ranking& ranking,
                   std::span<const kernel::CandidateId> listed);
// The same over a view's candidates, ascending by id.
void write_ranking(support::json::Writer& w, const kernel::Ranking& ranking,
                   const ShownCandidates& listed);

}  // namespace parimonde::desktop::decisions

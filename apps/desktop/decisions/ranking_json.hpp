// A ranking as the page reads it: the kernel's ranking object, but each row names its
// members by their places in a list of candidates its holder sends once beside it (the
// decision view's "candidates", the layered view's "candidates"), so no id is sent again
// for every ranking that places it:
//   {"goal", "status", "rows": [{"from", "to", "kind", "members": [place]}], "stats",
//    "conflicts"}
#pragma once

#include <cstdint>
#include <span>

#include "apps/desktop/decisions/shown.hpp"
#include "kernel/ids.hpp"
#include "kernel/ranking.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::decisions {

// `listed` is the holder's list, ascending by id, and holds every member.
void write_ranking(support::json::Writer& w, const kernel::Ranking& ranking,
                   std::span<const kernel::CandidateId> listed);
// The same from each row's members' indices among the holder's active candidates
// (kernel::rank's, whose rows then hold no ids) and the place of each active candidate in
// the list, reading no id. Writes nothing and answers false when the indices do not fit the
// ranking and places.
bool write_ranking(support::json::Writer& w, const kernel::Ranking& ranking,
                   const kernel::RankedIndices& indices, std::span<const std::uint32_t> places);
// The same over a view's candidates, ascending by id.
void write_ranking(support::json::Writer& w, const kernel::Ranking& ranking,
                   const ShownCandidates& listed);

}  // namespace parimonde::desktop::decisions

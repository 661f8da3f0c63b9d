/*
 * Turns a ranking's ids into candidate pointers, ranked members first and the rest after, and
 * tells writers whether a decision record is worth a section.
 */
#include "export/input.hpp"

#include <unordered_map>
#include <unordered_set>

namespace parimonde::exporting {

// An owner name, model evidence or counterbalancing figures alone do not count.
bool has_content(const DecisionRecord& r) {
  return r.census.direct != 0 || r.census.inferred != 0 || !r.notes.empty() || r.gaps.cyclic ||
         !r.gaps.inferred_pairs.empty() || !r.gaps.coverage.empty() || !r.gaps.in_place.empty();
}

// The pointers borrow from ranking and candidates, so the result must not outlive them.
Ordered ExportInput::ordered() const {
  std::unordered_map<std::string_view, const store::Candidate*> by_id;
  for (const store::Candidate& c : candidates) by_id.emplace(c.id.view(), &c);  // first wins
  Ordered out;
  std::unordered_set<std::string_view> placed;
  for (const kernel::RankRow& row : ranking.rows) {
    for (const kernel::CandidateId& member : row.members) {
      const auto found = by_id.find(member.view());
      if (found == by_id.end()) continue;
      out.ranked.emplace_back(&row, found->second);
      placed.insert(member.view());
    }
  }
  for (const store::Candidate& c : candidates)
    if (!placed.contains(c.id.view())) out.unranked.push_back(&c);
  return out;
}

}  // namespace parimonde::exporting

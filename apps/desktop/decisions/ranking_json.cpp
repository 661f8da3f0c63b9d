#include "apps/desktop/decisions/ranking_json.hpp"

#include <algorithm>
#include <cstdint>

namespace parimonde::desktop::decisions {

namespace {

// A row's members ascend by id, and mostly stand next to one another in the list, so each
// is first looked for just past the last one found, then in steps that double: a row of
// thousands costs a compare or two a member, not a search.
template <class List, class Id>
void write_places(support::json::Writer& w, const kernel::Ranking& r, const List& listed, Id id) {
  std::size_t next = 0;
  const std::size_t size = listed.size();
  kernel::write(w, r, [&](support::json::Writer& out, const kernel::CandidateId& m) {
    std::size_t from = 0;
    std::size_t to = size;
    if (next < size && id(listed[next]) == m) {
      out.number(static_cast<std::uint64_t>(next++));
      return;
    }
    if (next > 0 && next <= size && id(listed[next - 1]) < m) {
      from = next;
      for (std::size_t step = 1; from + step <= size; step *= 2) {
        if (!(id(listed[from + step - 1]) < m)) {
          to = from + step;
          break;
        }
        from += step;
      }
    }
    const auto at = std::lower_bound(
        listed.begin() + from, listed.begin() + to, m,
        [&](const auto& item, const kernel::CandidateId& x) { return id(item) < x; });
    from = static_cast<std::size_t>(at - listed.begin());
    next = from + 1;
    out.number(static_cast<std::uint64_t>(from));
  });
}

}  // namespace

void write_ranking(support::json::Writer& w, const kernel::Ranking& r,
                   std::span<const kernel::CandidateId> listed) {
  write_places(w, r, listed, [](const kernel::CandidateId& c) -> const kernel::CandidateId& {
    return c;
  });
}

bool write_ranking(support::json::Writer& w, const kernel::Ranking& r,
                   const kernel::RankedIndices& indices, std::span<const std::uint32_t> places) {
  if (indices.size() != r.rows.size()) return false;
  for (std::size_t row = 0; row < indices.size(); ++row) {
    if (indices[row].size() != r.rows[row].to - r.rows[row].from + 1) return false;
    for (const kernel::Index m : indices[row])
      if (m >= places.size()) return false;
  }
  kernel::write_placed(w, r, indices, [&](support::json::Writer& out, kernel::Index m) {
    out.number(std::uint64_t{places[m]});
  });
  return true;
}

void write_ranking(support::json::Writer& w, const kernel::Ranking& r,
                   const ShownCandidates& listed) {
  write_places(w, r, listed,
               [](const store::Candidate& c) -> const kernel::CandidateId& { return c.id; });
}

}  // namespace parimonde::desktop::decisions

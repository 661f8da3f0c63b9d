#include "apps/desktop/decisions/ranking_json.hpp"

#include <algorithm>
#include <cstdint>

namespace parimonde::desktop::decisions {

namespace {

// A row's members ascend by id, so each is first looked for just past the last one found,
// in steps that double: a row of thousands costs a compare or two a member, not a search.
template <class Item, class Id>
void write_places(support::json::Writer& w, const kernel::Ranking& r, std::span<const Item> listed,
                  Id id) {
  std::size_t next = 0;
  const auto less = [&](const Item& item, const kernel::CandidateId& m) { return id(item) < m; };
  kernel::write(w, r, [&](support::json::Writer& out, const kernel::CandidateId& m) {
    std::size_t from = 0;
    std::size_t to = listed.size();
    if (next > 0 && next <= listed.size() && id(listed[next - 1]) < m) {
      from = next;
      for (std::size_t step = 1; from + step <= listed.size(); step *= 2) {
        if (!(id(listed[from + step - 1]) < m)) {
          to = from + step;
          break;
        }
        from += step;
      }
    }
    const auto at = std::lower_bound(listed.begin() + from, listed.begin() + to, m, less);
    next = static_cast<std::size_t>(at - listed.begin()) + 1;
    out.number(static_cast<std::uint64_t>(next - 1));
  });
}

}  // namespace

void write_ranking(support::json::Writer& w, const kernel::Ranking& r,
                   std::span<const kernel::CandidateId> listed) {
  write_places(w, r, listed, [](const kernel::CandidateId& c) -> const kernel::CandidateId& {
    return c;
  });
}

void write_ranking(support::json::Writer& w, const kernel::Ranking& r,
                   std::span<const store::Candidate> listed) {
  write_places(w, r, listed,
               [](const store::Candidate& c) -> const kernel::CandidateId& { return c.id; });
}

}  // namespace parimonde::desktop::decisions

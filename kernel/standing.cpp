/*
 * Packs event ids and contexts into one text buffer and turns the stored places back into owned
 * strings when a full relation is asked for. `keep` yields the place that a pushed relation must
 * carry for its texts to be found again.
 */
#include "kernel/standing.hpp"

namespace parimonde::kernel {

TextPlace StandingRelations::keep(std::string_view event_id,
                                  std::optional<std::string_view> context) {
  // The offset is taken before appending. With 10 bytes held, id "e12" starts at 10 and its
  // context at 13.
  TextPlace place{texts_.size(), static_cast<std::uint32_t>(event_id.size())};
  texts_.append(event_id);
  if (context) {
    place.context_size = static_cast<std::uint32_t>(context->size());
    texts_.append(*context);
  }
  return place;
}

DirectRelation StandingRelations::direct(const StandingRelation& r,
                                         const std::vector<CandidateId>& candidates) const {
  std::optional<ContextId> context;
  if (auto c = this->context(r)) context.emplace(*c);
  return DirectRelation{r.assertion,          candidates[r.first], candidates[r.second],
                        EventId(event_id(r)), std::move(context),  r.source};
}

bool operator==(const StandingRelations& x, const StandingRelations& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const StandingRelation& a = x[k];
    const StandingRelation& b = y[k];
    // Texts are compared, not places, since equal texts may sit at different offsets.
    if (a.assertion != b.assertion || a.source != b.source || a.first != b.first ||
        a.second != b.second || x.event_id(a) != y.event_id(b) || x.context(a) != y.context(b))
      return false;
  }
  return true;
}

}  // namespace parimonde::kernel

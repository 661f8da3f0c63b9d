#include "apps/desktop/decisions/shown.hpp"

namespace parimonde::desktop::decisions {

void stop_citing_overridden(std::vector<store::Candidate>& candidates) {
  for (store::Candidate& candidate : candidates) {
    for (auto& [key, attribute] : candidate.attributes) {
      if (!attribute.user_override) continue;
      attribute.source_ref.reset();
      attribute.provenance.reset();
    }
  }
}

}  // namespace parimonde::desktop::decisions

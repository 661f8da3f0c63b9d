#include "apps/desktop/importing/refreshable.hpp"

#include "store/attributes.hpp"

namespace parimonde::desktop::importing {

namespace model = store::model;

Result<model::AttributeChanges> refreshable(store::Store& store, std::string_view candidate,
                                            model::AttributeList planned) {
  store::Attributes attributes(store);
  model::AttributeChanges out;
  for (auto& [key, value] : planned) {
    const auto stored = TRY(attributes.attribute(candidate, key));
    if (stored) {
      if (stored->user_override || stored->source != model::ValueSource::Imported) continue;
      // Both sides imported without an override: member-wise equality (floats as floats,
      // NaN never equal) is exactly "nothing changed".
      if (*stored == value) continue;
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

}  // namespace parimonde::desktop::importing

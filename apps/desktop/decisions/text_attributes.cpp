/*
 * Turns a typed, removed or confirmed attribute into one store command and answers with the
 * decision's view; only typing has to read the existing row first, to choose its command.
 */
#include "apps/desktop/decisions/text_attributes.hpp"

#include "apps/desktop/decisions/changed.hpp"
#include "command/attribute_kinds.hpp"
#include "command/execute.hpp"
#include "store/attributes.hpp"

namespace parimonde::desktop::decisions {

namespace model = store::model;

Result<DecisionView> set_text_attribute(GuardedStore& store, std::string_view decision,
                                        const kernel::CandidateId& candidate, std::string_view key,
                                        std::string_view text) {
  const model::AttrValue typed = model::AttrValue::text(std::string(text));
  {
    // This block ends the lock's hold before decision_view below, which takes the same lock
    // itself.
    auto workspace = TRY(store.lock());
    const std::optional<model::AttributeValue> row =
        TRY(store::Attributes(*workspace).attribute(candidate.view(), key));
    // A row with any source but User gets an override; a missing row and a User row both take the
    // else branch.
    if (row && row->source != model::ValueSource::User) {
      TRY(command::commit(*workspace, decision,
                          command::OverrideAttribute{candidate, std::string(key), typed}));
    } else {
      // Built fresh rather than from `row`, so nothing of an earlier typed value is carried over.
      model::AttributeValue own;
      own.value = typed;
      own.source = model::ValueSource::User;
      own.review_state = model::ReviewState::Confirmed;
      TRY(command::commit(*workspace, decision,
                          command::SetAttribute{candidate, std::string(key), std::move(own)}));
    }
  }
  // Read under a second hold of the lock: if this fails, the error is returned though the commit
  // stands.
  return decision_view(store, decision);
}

Result<DecisionView> remove_text_attribute(GuardedStore& store, std::string_view decision,
                                           const kernel::CandidateId& candidate,
                                           std::string_view key) {
  // No row is read first, since the command is the same whatever the value's source.
  return changed(store, decision, command::RemoveAttribute{candidate, std::string(key)});
}

Result<DecisionView> confirm_attribute(GuardedStore& store, std::string_view decision,
                                       const kernel::CandidateId& candidate, std::string_view key) {
  return changed(
      store, decision,
      command::SetReviewState{candidate, std::string(key), model::ReviewState::Confirmed});
}

}  // namespace parimonde::desktop::decisions

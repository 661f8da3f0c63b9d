// A person's facts of a candidate, each answering the decision's view:
//   "set_text_attribute" {decision, candidate, key, text}: the typed text as the value, or
//   as the override over a value read from elsewhere.
//   "remove_text_attribute" {decision, candidate, key}: the whole row goes.
//   "confirm_attribute" {decision, candidate, key}: the row becomes CONFIRMED.
// (apps/desktop/decisions/text_attributes.hpp gives their rules.)
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_text_attribute_commands(Table& table);

}  // namespace parimonde::desktop::commands

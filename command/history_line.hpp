// History lines: every command told as one line of English, with the current titles of
// the candidates it is about.
//
// The one-line text (`Command::summary`) is made from the command alone: its kind, the
// lengths of its lists and a few of its fields; it never holds a candidate's name and never
// fails. The names are read from the store whenever a line is made, so a candidate shows
// under its title of the moment and one removed since drops out without an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.hpp"
#include "store/model/verdicts.hpp"
#include "store/store.hpp"
#include "support/json_fwd.hpp"

namespace parimonde::command {

// "1 {word}" for a count of 1, otherwise "{count} {word}s" (so 0 candidates).
std::string plural(std::uint64_t count, std::string_view word);
// Each rule's word (name, kind, position) in order, joined with ", then ".
std::string describe_pairing(std::span<const store::model::Pairing> pairing);
// The words for a composition rule: majority, weight, order of evidence, agreement,
// "a veto on {sense}" (the sense in lower case) or "a veto"; anything else "a stated rule".
std::string named_rule(const support::json::Value& rule);

// The titles of the command's subjects in their order (duplicates kept); a subject whose
// candidate cannot be read is left out. Expects the caller to hold the store's lock.
std::vector<std::string> named(store::Store& store, const Command& command);
// None for no names; "“{first}” and {n} more" for more than two; otherwise each name
// quoted, joined by " over " for a judgement with a chosen candidate, else by " and ".
std::optional<std::string> subject_of(store::Store& store, const Command& command);
// The same wording from names already read.
std::optional<std::string> subject_text(std::span<const std::string> names, bool ordered);
// Whether the command is a judgement whose first subject was chosen over the second.
bool ordered(const Command& command);

}  // namespace parimonde::command

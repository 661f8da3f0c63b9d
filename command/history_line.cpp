// The one-line text of every kind, and the names beside it.
#include "command/history_line.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "store/candidates.hpp"
#include "support/case_mapping.hpp"
#include "support/json.hpp"

namespace parimonde::command {

namespace {

using store::model::Pairing;
using store::model::ReviewState;

// Every status but Inbox reads as "Considering", so a further status would take that word too.
std::string_view status_name(store::Status status) {
  return status == store::Status::Inbox ? "Inbox" : "Considering";
}

std::string_view review_name(ReviewState state) {
  switch (state) {
    case ReviewState::Unreviewed:
      return "Unreviewed";
    case ReviewState::Confirmed:
      return "Confirmed";
    case ReviewState::Corrected:
      return "Corrected";
  }
  // Reached only by a value outside the three enumerators. The switch has no default, which lets a
  // compiler warn when an enumerator is added without a word.
  return "Unreviewed";
}

std::string_view pairing_word(Pairing rule) {
  switch (rule) {
    case Pairing::ByName:
      return "name";
    case Pairing::ByKind:
      return "kind";
    case Pairing::ByIndex:
      return "position";
  }
  return "name";
}

// The words follow "Aim to ", so each begins with a verb: a Shortlist with k = 3 gives "Aim to
// shortlist 3". `k` is read for Shortlist alone.
std::string goal_words(const kernel::RankingGoal& goal) {
  using G = kernel::RankingGoal::Kind;
  switch (goal.kind) {
    case G::PickOne:
      return "pick one";
    case G::Shortlist:
      return fmt::format("shortlist {}", goal.k);
    case G::RankAll:
      return "rank everything";
    case G::Explore:
      return "explore";
  }
  return "rank everything";
}

template <class List>
std::uint64_t count(const List& list) {
  return static_cast<std::uint64_t>(list.size());
}

// The visitor behind Command::summary(), with one overload per kind; a kind added to the variant
// needs one here too, or the visit does not compile. The overloads read the command alone and
// never the store, so a line can still be written after its candidates are gone.
struct Line {
  std::string operator()(const AddCandidate&) const { return "Add"; }
  std::string operator()(const RemoveCandidate&) const { return "Remove"; }
  std::string operator()(const UpdateCandidate&) const { return "Edit"; }
  std::string operator()(const SetStatus& k) const {
    return fmt::format("Set stage to {}", status_name(k.status));
  }
  std::string operator()(const SetCardKeys& k) const {
    // An empty list stands for no restriction here, hence "every fact" and not "0 facts".
    if (k.keys.empty()) return "Show every fact on cards";
    return fmt::format("Show {} on cards", plural(count(k.keys), "fact"));
  }
  std::string operator()(const SetDimensions& k) const {
    if (k.names.empty()) return "Clear what to compare on";
    return fmt::format("Compare on {}", plural(count(k.names), "row"));
  }
  std::string operator()(const RecordReading& k) const {
    return fmt::format("Record {} from a document", plural(count(k.blocks), "passage"));
  }
  std::string operator()(const ForgetReading&) const { return "Forget what a document said"; }
  std::string operator()(const PlaceBlocks& k) const {
    return fmt::format("Move {}", plural(count(k.placements), "passage"));
  }
  std::string operator()(const SetReviewStateEach& k) const {
    return fmt::format("Confirm {}", plural(count(k.states), "value"));
  }
  std::string operator()(const AddInterpreted& k) const {
    return fmt::format("Read {} from a document", plural(count(k.candidates), "candidate"));
  }
  std::string operator()(const Import& k) const {
    // Created candidates take precedence: 2 created and 5 refreshed read "Import 2 candidates from
    // a folder", without a word of the refreshed ones. The refresh wording is left for an import
    // that created none.
    if (!k.created.empty())
      return fmt::format("Import {} from a folder", plural(count(k.created), "candidate"));
    return fmt::format("Refresh {} from the folder", plural(count(k.refreshed), "candidate"));
  }
  std::string operator()(const Unimport& k) const {
    // Mirrors Import: removals decide the wording, and restored candidates are counted only when
    // nothing is removed.
    if (!k.removed.empty()) return fmt::format("Remove {}", plural(count(k.removed), "candidate"));
    return fmt::format("Put {} back as they were", plural(count(k.restored), "candidate"));
  }
  std::string operator()(const RemoveCandidates& k) const {
    return fmt::format("Remove {}", plural(count(k.candidates), "candidate"));
  }
  std::string operator()(const SetArchivedEach& k) const {
    const auto archives = [](const auto& entry) { return entry.second; };
    std::string_view word = "Change";
    // A mix of archiving and restoring keeps "Change", as in "Change (3)". all_of holds for an
    // empty list, so no entries read "Archive (0)".
    if (std::all_of(k.states.begin(), k.states.end(), archives))
      word = "Archive";
    else if (std::none_of(k.states.begin(), k.states.end(), archives))
      word = "Restore";
    return fmt::format("{} ({})", word, k.states.size());
  }
  std::string operator()(const SetArchived& k) const { return k.archived ? "Archive" : "Restore"; }
  std::string operator()(const SetAttribute& k) const { return fmt::format("Set {}", k.key); }
  std::string operator()(const OverrideAttribute& k) const {
    return fmt::format("Correct {}", k.key);
  }
  std::string operator()(const RemoveAttribute& k) const { return fmt::format("Clear {}", k.key); }
  std::string operator()(const SetReviewState& k) const {
    if (k.state == ReviewState::Confirmed) return fmt::format("Confirm {}", k.key);
    return fmt::format("Mark {} {}", k.key, review_name(k.state));
  }
  std::string operator()(const RecordPreference& k) const {
    // Whatever is neither a preference nor a tie counts as skipped. A judgement made in place adds
    // a suffix: "Chose, in place".
    const std::string_view word = k.outcome.is_preferred() ? "Chose"
                                  : k.outcome.is_tie()     ? "Called equal"
                                                           : "Skipped";
    if (k.source == kernel::Source::JUDGED_IN_PLACE) return fmt::format("{}, in place", word);
    return std::string(word);
  }
  std::string operator()(const SetGoal& k) const {
    return fmt::format("Aim to {}", goal_words(k.goal));
  }
  std::string operator()(const SetRequirements& k) const {
    if (k.requirements.empty()) return "Clear requirements";
    std::uint64_t marks = 0;
    // Marks are added up rule by rule without removing duplicates, so a candidate marked under two
    // rules counts twice. Rules with 3 and 1 marks give "Requirements: 2 rules, 4 candidates
    // marked".
    for (const auto& r : k.requirements) marks += count(r.marks);
    return fmt::format("Requirements: {}, {} marked", plural(count(k.requirements), "rule"),
                       plural(marks, "candidate"));
  }
  std::string operator()(const SetPairing& k) const {
    if (k.pairing.empty()) return "Compare items independently";
    return fmt::format("Match items by {}", describe_pairing(k.pairing));
  }
  std::string operator()(const SetComposition& k) const {
    // JSON null means that no rule is stated; it is tested first because named_rule would call it
    // "a stated rule".
    if (k.composition.is_null()) return "Compose only where the evidence agrees";
    return fmt::format("Compose by {}", named_rule(k.composition));
  }
  std::string operator()(const ArchiveDecision& k) const {
    return k.archived ? "Archive this comparison" : "Restore this comparison";
  }
  std::string operator()(const RenameDecision& k) const {
    return fmt::format("Rename to “{}”", k.name);
  }
  std::string operator()(const SetCriterion& k) const {
    if (!k.criterion) return "Stop stating what to judge on";
    return fmt::format("Judge on “{}”", *k.criterion);
  }
  std::string operator()(const RetireEvent&) const { return "Withdraw a comparison"; }
  std::string operator()(const ReinstateEvent&) const { return "Restore a comparison"; }
  std::string operator()(const Annotate& k) const {
    // An annotation that supersedes another is an edit; one without it is new.
    return k.annotation.supersedes ? "Edit a note" : "Add a note";
  }
  std::string operator()(const Unannotate&) const { return "Remove a note"; }
  std::string operator()(const ClearAnnotation&) const { return "Clear a note"; }
  std::string operator()(const RestoreAnnotation&) const { return "Restore a note"; }
  std::string operator()(const NoteBlind& k) const {
    return k.on ? "Turned blind on" : "Turned blind off";
  }
};

}  // namespace

// Only adds an "s", so `word` must be a noun with a regular plural. Zero takes the plural: "0
// facts".
std::string plural(std::uint64_t count, std::string_view word) {
  if (count == 1) return fmt::format("1 {}", word);
  return fmt::format("{} {}s", count, word);
}

// The order of the rules is kept: ByKind before ByName gives "kind, then name". An empty list
// gives an empty text, which SetPairing avoids by testing for it first.
std::string describe_pairing(std::span<const Pairing> pairing) {
  std::string out;
  for (const Pairing rule : pairing) {
    if (!out.empty()) out += ", then ";
    out += pairing_word(rule);
  }
  return out;
}

// Takes any JSON value: a wrong shape, a missing policy or an unknown name falls back to "a stated
// rule", so the history line can always be written.
std::string named_rule(const support::json::Value& rule) {
  if (!rule.is_object()) return "a stated rule";
  const auto policy = rule.find("policy");
  if (policy == rule.end() || !policy->is_string()) return "a stated rule";
  // get_ref needs the value to be a string, which the test above has settled.
  const auto& name = policy->get_ref<const std::string&>();
  if (name == "majority") return "majority";
  if (name == "weighted") return "weight";
  if (name == "in_order") return "order of evidence";
  if (name == "unanimous") return "agreement";
  if (name == "veto") {
    // The sense is optional and shown in lower case: "Cost" gives "a veto on cost", and a missing
    // or non-string one just "a veto".
    const auto sense = rule.find("sense");
    if (sense != rule.end() && sense->is_string())
      return fmt::format("a veto on {}", support::lower(sense->get_ref<const std::string&>()));
    return "a veto";
  }
  return "a stated rule";
}

std::string Command::summary() const { return std::visit(Line{}, kind_); }

// A candidate whose lookup yields nothing is passed over without an error, so the result can be
// shorter than the subjects and its positions need not match theirs.
std::vector<std::string> named(store::Store& store, const Command& command) {
  std::vector<std::string> names;
  store::Candidates candidates(store);
  for (const auto& id : command.subjects())
    if (auto candidate = candidates.get_candidate(id.view())) names.push_back(candidate->title);
  return names;
}

// False for ties, skips and every other kind. It relies on a judgement's subjects starting with
// the chosen candidate, which is what lets subject_text write "over".
bool ordered(const Command& command) {
  const auto* judgement = command.get<RecordPreference>();
  return judgement && judgement->outcome.is_preferred();
}

// No names give nullopt rather than an empty text. Three names A, B, C read “A” and 2 more; two
// read “A” over “B” when ordered and “A” and “B” otherwise. `ordered` matters for exactly two
// names.
std::optional<std::string> subject_text(std::span<const std::string> names, bool ordered) {
  if (names.empty()) return std::nullopt;
  if (names.size() > 2) return fmt::format("“{}” and {} more", names[0], names.size() - 1);
  if (names.size() == 1) return fmt::format("“{}”", names[0]);
  return fmt::format("“{}”{}“{}”", names[0], ordered ? " over " : " and ", names[1]);
}

std::optional<std::string> subject_of(store::Store& store, const Command& command) {
  const auto names = named(store, command);
  return subject_text(names, ordered(command));
}

}  // namespace parimonde::command

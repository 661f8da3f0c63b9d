// Parties, direct relations and conflicts.
//
// A `Party` is who asserted a judgement; a `DirectRelation` one standing recorded
// preference or tie of one party on one pair; a `Conflict` a set of standing relations
// that cannot all hold. `ConflictParties::of` finds, within one conflict, the parties
// whose own relations contradict each other and exactly which of theirs do.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/event.hpp"
#include "kernel/ids.hpp"
#include "kernel/pairs.hpp"
#include "support/json_write.hpp"

namespace parimonde::kernel {

// The owner, or a judge by name and slice names (sorted, no repeats). Ordered owner
// first, then by judge name, then by slice name by name (a prefix first). The
// criterion version is not part of a party.
class Party {
 public:
  static Party owner() { return Party(); }
  // Sorts `slice` and removes repeated names.
  static Party judge_of(std::string judge, std::vector<std::string> slice);
  static Party of(const PreferenceEvent& event);

  bool is_owner() const { return owner_; }
  const std::string& judge() const { return judge_; }  // empty for the owner
  const std::vector<std::string>& slice() const { return slice_; }

  friend bool operator==(const Party&, const Party&) = default;
  friend std::strong_ordering operator<=>(const Party& a, const Party& b);

 private:
  Party() = default;
  bool owner_ = true;
  std::string judge_;
  std::vector<std::string> slice_;
};

// One standing preference or tie. The two candidate slots read as `higher`/`lower` for a
// preference (the preferred candidate first) and as `a`/`b` for a tie (lower index
// first).
struct DirectRelation {
  enum class Assertion : std::uint8_t { Preference, Tie };

  Assertion assertion = Assertion::Preference;
  CandidateId first;
  CandidateId second;
  EventId event_id;
  std::optional<ContextId> context;
  Source source = Source::USER;

  bool is_preference() const { return assertion == Assertion::Preference; }
  bool is_tie() const { return assertion == Assertion::Tie; }
  const CandidateId& higher() const { return first; }
  const CandidateId& lower() const { return second; }
  const CandidateId& a() const { return first; }
  const CandidateId& b() const { return second; }

  DirectRelation clone() const { return *this; }
  friend bool operator==(const DirectRelation&, const DirectRelation&) = default;
};

enum class ConflictKind : std::uint8_t { CYCLE, TIE_CONTRADICTION };
std::string_view token(ConflictKind k);  // "CYCLE", "TIE_CONTRADICTION"

struct Conflict {
  ConflictKind kind = ConflictKind::CYCLE;
  std::vector<CandidateId> members;   // ascending candidate index
  std::vector<DirectRelation> edges;  // in the graph's relations order
  bool within_one_party = false;

  friend bool operator==(const Conflict&, const Conflict&) = default;
};

// The parties of one conflict that contradict themselves, each with only the relations
// of its own that take part, in the order handed in; entries in party order. Empty when
// the conflict is only a disagreement between parties. No JSON form.
struct ConflictParties {
  std::map<Party, std::vector<DirectRelation>> entries;

  // `parties`: the parties to examine (repeats add nothing). `relations` and
  // `relation_parties` are paired position by position up to the shorter of the two.
  // Every candidate the relations name must be in `index`.
  static ConflictParties of(std::span<const Party> parties,
                            std::span<const DirectRelation> relations,
                            std::span<const Party> relation_parties, const CandidateIndex& index);
  // The same over pointers, so that the build copies only what an entry keeps.
  static ConflictParties of(std::span<const Party* const> parties,
                            std::span<const DirectRelation* const> relations,
                            std::span<const Party* const> relation_parties,
                            const CandidateIndex& index);

  bool empty() const { return entries.empty(); }
  // The party's contradicting relations, or nullptr when it has no entry.
  const std::vector<DirectRelation>* find(const Party& party) const;

  friend bool operator==(const ConflictParties&, const ConflictParties&) = default;
};

// One edge object: "event_id", "source", "context", "assertion", then "higher"/"lower"
// or "a"/"b".
void write_relation(support::json::Writer& w, const DirectRelation& r);
// The conflict list as one compact JSON array ("[]" when empty).
void write_conflicts(support::json::Writer& w, std::span<const Conflict> conflicts);
std::string conflicts_json(std::span<const Conflict> conflicts);

}  // namespace parimonde::kernel

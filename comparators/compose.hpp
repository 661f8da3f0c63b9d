// Evidence layers and their composition, pure: the name of a layer, the slices and
// policies a decision composes its layers by, one preference graph per layer, and the
// outcome of a policy on one pair with a sentence saying why.
//
// A layer is named by the distinct lower-case words of its senses in ascending byte order
// joined by "+" ("image+text"), or "everything" when no sense restricts it. A policy's
// JSON is one object tagged "policy":
//   {"policy":"unanimous"}  {"policy":"majority"}
//   {"policy":"weighted","weights":[["TEXT",3],[["AUDIO","VIDEO"],1]]}
//   {"policy":"in_order","order":["TEXT","IMAGE"]}
//   {"policy":"veto","sense":"FILES","then":{"policy":"majority"}}
// A slice is one upper-case sense name or an array of them. Reading skips members a
// variant does not have and refuses a repeated field; a veto chain deeper than
// kDeepestPolicy is refused by the reader itself, so no policy, however it arrives, can
// recurse without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "comparators/judge.hpp"
#include "kernel/error.hpp"
#include "kernel/event.hpp"
#include "kernel/graph.hpp"
#include "kernel/retired.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::comparators::compose {

namespace json = support::json;

// The name of the layer of these senses; order and repeats do not matter.
std::string name_of(std::span<const Sense> senses);
// The sense whose lower-case word is exactly `word`.
std::optional<Sense> sense_of(std::string_view word);
// A layer name read back into its senses, in the name's order and unsorted; none when a
// piece between the "+" is not a sense word. "everything" is the empty list.
std::optional<std::vector<Sense>> layer_senses(std::string_view name);

// One evidence slice as a policy names it: one sense, or a list of them.
struct Slice {
  std::variant<Sense, std::vector<Sense>> senses;

  std::string layer() const;
  friend bool operator==(const Slice&, const Slice&) = default;
};

struct Policy;

// The veto's fallback, owned and copied with it.
class Then {
 public:
  explicit Then(Policy policy);
  Then(const Then& other);
  Then(Then&&) noexcept = default;
  Then& operator=(const Then& other);
  Then& operator=(Then&&) noexcept = default;
  ~Then();

  const Policy& operator*() const { return *policy_; }
  const Policy* operator->() const { return policy_.get(); }
  friend bool operator==(const Then& a, const Then& b);

 private:
  std::unique_ptr<Policy> policy_;
};

struct Unanimous {
  friend bool operator==(const Unanimous&, const Unanimous&) = default;
};
struct Majority {
  friend bool operator==(const Majority&, const Majority&) = default;
};
struct Weighted {
  std::vector<std::pair<Slice, std::uint32_t>> weights;
  friend bool operator==(const Weighted&, const Weighted&) = default;
};
struct InOrder {
  std::vector<Slice> order;
  friend bool operator==(const InOrder&, const InOrder&) = default;
};
struct Veto {
  Slice sense;
  Then then;
  friend bool operator==(const Veto&, const Veto&) = default;
};

// The rule by which the verdicts of the layers on one pair become one outcome.
struct Policy {
  std::variant<Unanimous, Majority, Weighted, InOrder, Veto> rule;

  bool is_unanimous() const { return std::holds_alternative<Unanimous>(rule); }
  friend bool operator==(const Policy&, const Policy&) = default;
};

// The most policies a reader nests, the outermost counted as the first.
inline constexpr std::size_t kDeepestPolicy = 128;

json::Result<Policy> read_policy(const json::Value& v);
// A whole text: only white space may follow the value; members a variant does not have
// may repeat.
json::Result<Policy> read_policy_text(std::string_view text);
// Compact, "policy" first, then the fields in declaration order.
void write(json::Writer& w, const Policy& policy);
std::string policy_json(const Policy& policy);
// The same members as a JSON value.
json::Value to_value(const Policy& policy);

// One evidence layer of a decision.
struct Layer {
  std::vector<kernel::PreferenceEvent> events;  // in input order, retired ones included
  kernel::PreferenceGraph graph;                // over every candidate, retired events left out
};

using Layers = std::map<std::string, Layer>;

// The events between two of `candidates`, grouped by the sorted distinct slice texts of
// their attribution (none or empty: "everything"), one graph built per layer in name
// order; the first build refused is the answer.
kernel::Result<Layers> layer_graphs(std::span<const kernel::CandidateId> candidates,
                                    std::span<const kernel::PreferenceEvent> events,
                                    const kernel::Retired& retired);

// What one source says about a pair within one layer.
struct Scoped {
  std::string judge;
  std::vector<Sense> slice;  // the senses of its layer
  Verdict verdict = Verdict::Skip;
  friend bool operator==(const Scoped&, const Scoped&) = default;
};

void write(json::Writer& w, const Scoped& scoped);

// One verdict per layer named among the records, SKIP included, by layer name.
using LayerVerdicts = std::map<std::string, Verdict>;

LayerVerdicts per_layer(std::span<const Scoped> records);

// A policy's outcome on one pair.
struct Composed {
  enum class Kind { Settled, Disagreed, Silent };

  Kind kind = Kind::Silent;
  Verdict verdict = Verdict::Skip;  // Settled: LEFT, RIGHT or EQUAL
  std::string because;              // Settled and Disagreed
  std::vector<Scoped> said;         // Disagreed: every record given

  static Composed settled(Verdict v, std::string because);
  static Composed disagreed(std::string because, std::span<const Scoped> said);
  static Composed silent() { return {}; }
  friend bool operator==(const Composed&, const Composed&) = default;
};

// Tagged "composed": "settled" with "verdict" and "because", "disagreed" with "because"
// and "said", or "silent" alone.
void write(json::Writer& w, const Composed& composed);

// `records` are those `verdicts` were made from; they are only copied into a disagreement.
Composed decide(const Policy& policy, const LayerVerdicts& verdicts,
                std::span<const Scoped> records);

}  // namespace parimonde::comparators::compose

// The policy's one JSON form, read by hand so that its refusals read as every other
// record's do and so that the reader bounds its own recursion.
#include <array>

#include <fmt/format.h>

#include "comparators/compose.hpp"
#include "support/json_members.hpp"
#include "support/json_tokens.hpp"

namespace parimonde::comparators::compose {

namespace {

using json::Presence;
using json::Value;

// The position carries meaning: it is both the case number in read_fields and the index of the
// alternative in Policy::rule that tag_of looks up. "in_order" at 3 therefore has to match case 3
// and InOrder, and a reordering must change all three together.
constexpr std::array<std::string_view, 5> kTags{"unanimous", "majority", "weighted", "in_order",
                                                "veto"};
constexpr std::string_view kExpected = "internally tagged enum Policy";

json::Error not_a_slice(const Value& v) {
  return json::custom("data did not match any variant of untagged enum Slice", &v);
}

// A string gives a single sense and an array gives a list, and the two stay distinct: "TEXT" holds
// a Sense, while ["TEXT"] holds a vector of one. Writing keeps the form that was read.
json::Result<Slice> read_slice(const Value& v) {
  if (v.is_string()) {
    auto one = json::read_token<Sense>(v);
    if (!one) return std::unexpected(not_a_slice(v));
    return Slice{*one};
  }
  if (!v.is_array()) return std::unexpected(not_a_slice(v));
  std::vector<Sense> list;
  list.reserve(v.size());
  for (const Value& item : v) {
    auto one = json::read_token<Sense>(item);
    // The token's own error is dropped and the refusal points at the whole slice, not at the item,
    // because neither form of a slice matched.
    if (!one) return std::unexpected(not_a_slice(v));
    list.push_back(*one);
  }
  return Slice{std::move(list)};
}

json::Result<std::vector<Slice>> read_order(const Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Slice> out;
  out.reserve(v.size());
  for (const Value& item : v) out.push_back(TRY(read_slice(item)));
  return out;
}

// Each item is a two-element array of slice and weight, as in [["TEXT",3],[["IMAGE","VIDEO"],1]].
// Order and repeated slices are kept as given.
json::Result<std::vector<std::pair<Slice, std::uint32_t>>> read_weights(const Value& v) {
  static constexpr std::string_view kPair = "a tuple of size 2";
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<std::pair<Slice, std::uint32_t>> out;
  out.reserve(v.size());
  for (const Value& item : v) {
    if (!item.is_array()) return std::unexpected(json::invalid_type(item, kPair));
    // Has to come before the indexing below, which needs both elements to exist.
    if (item.size() < 2) return std::unexpected(json::invalid_length(item.size(), kPair, &item));
    Slice slice = TRY(read_slice(item[0]));
    const std::uint32_t weight = TRY(json::as_u32(item[1]));
    // Surplus elements are refused only after the first two have been read, so ["TEXT","x",5] is
    // refused for its weight and not for its length.
    if (item.size() > 2)
      return std::unexpected(json::invalid_length(item.size(), "2 elements in sequence", &item));
    out.emplace_back(std::move(slice), weight);
  }
  return out;
}

// Declared ahead because read_at and read_fields call each other: a veto holds a further policy.
json::Result<Policy> read_at(const Value& v, std::size_t depth);

// The fields of the variant at `tag` from the members of `object`.
json::Result<Policy> read_fields(const Value& object, std::size_t tag, std::size_t depth) {
  constexpr auto R = Presence::Required;
  switch (tag) {
    case 0:
      return Policy{Unanimous{}};
    case 1:
      return Policy{Majority{}};
    case 2: {
      // The object passed on still contains its "policy" key, which this table does not list, so
      // the reading relies on unlisted keys being skipped.
      Weighted rule;
      TRY(json::read_members(object, kExpected,
                             {{"weights", R, json::into(rule.weights, read_weights)}}));
      return Policy{std::move(rule)};
    }
    case 3: {
      InOrder rule;
      TRY(json::read_members(object, kExpected,
                             {{"order", R, json::into(rule.order, read_order)}}));
      return Policy{std::move(rule)};
    }
    default: {
      // Optionals give both parts a place to land before they have a value. Both keys are
      // required, so once read_members succeeds both are filled, and the dereferences below depend
      // on that.
      std::optional<Slice> sense;
      std::optional<Policy> then;
      // Only a veto nests, so this is the one place where the depth grows.
      const auto read_then = [depth](const Value& inner) { return read_at(inner, depth + 1); };
      TRY(json::read_members(
          object, kExpected,
          {{"sense", R, json::into(sense, read_slice)}, {"then", R, json::into(then, read_then)}}));
      return Policy{Veto{std::move(*sense), Then(std::move(*then))}};
    }
  }
}

json::Result<Policy> read_at(const Value& v, std::size_t depth) {
  // Tested before anything else is read, so the recursion ends here however deep the input goes. A
  // policy at level kDeepestPolicy is still accepted and the one inside it is refused.
  if (depth > kDeepestPolicy)
    return std::unexpected(
        json::custom(fmt::format("a policy may nest at most {} levels deep", kDeepestPolicy), &v));
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, kExpected));
  const Value* tag = nullptr;
  // Walks every member instead of looking the key up, so that a second "policy" is noticed and
  // refused. The tag may stand anywhere in the object, since the variant's fields are read only
  // afterwards.
  for (const auto& [key, value] : v.get_ref<const Value::object_t&>()) {
    if (key != "policy") continue;
    if (tag != nullptr) return std::unexpected(json::duplicate_field("policy", &value));
    tag = &value;
  }
  if (tag == nullptr) return std::unexpected(json::missing_field("policy", &v));
  const std::size_t variant = TRY(json::as_token(*tag, kTags));
  return read_fields(v, variant, depth);
}

void write_slice(json::Writer& w, const Slice& slice) {
  // A single sense is written as a bare string, never as a list of one, so that read_slice gets
  // back the same alternative.
  if (const Sense* one = std::get_if<Sense>(&slice.senses))
    json::write_token(w, *one);
  else
    write(w, std::get<std::vector<Sense>>(slice.senses));
}

Value slice_value(const Slice& slice) {
  if (const Sense* one = std::get_if<Sense>(&slice.senses)) return to_value(*one);
  Value out = Value::array();
  for (Sense s : std::get<std::vector<Sense>>(slice.senses)) out.push_back(to_value(s));
  return out;
}

std::string_view tag_of(const Policy& policy) { return kTags[policy.rule.index()]; }

}  // namespace

Then::Then(Policy policy) : policy_(std::make_unique<Policy>(std::move(policy))) {}
// Copies the policy itself, and through it the whole chain of nested vetoes, so two Thens never
// share one. The other must hold a policy, as it is dereferenced.
Then::Then(const Then& other) : policy_(std::make_unique<Policy>(*other.policy_)) {}
Then& Then::operator=(const Then& other) {
  // The copy is complete before the old policy is released. A failed allocation leaves this object
  // as it was, and assigning from a Then nested inside its own policy works.
  if (this != &other) policy_ = std::make_unique<Policy>(*other.policy_);
  return *this;
}
Then::~Then() = default;
// Compares the policies held and not the pointers, so separate copies are equal.
bool operator==(const Then& a, const Then& b) { return *a.policy_ == *b.policy_; }

// The outermost policy counts as level 1.
json::Result<Policy> read_policy(const Value& v) { return read_at(v, 1); }

json::Result<Policy> read_policy_text(std::string_view text) {
  // Repeated keys are kept in the parsed value so that read_at can see a second "policy" and
  // refuse it.
  return json::read_text(text, read_policy, json::Repeats::Kept);
}

void write(json::Writer& w, const Policy& policy) {
  // Unanimous and majority match no branch below and consist of the tag alone, as in
  // {"policy":"majority"}.
  w.begin_object().key("policy").string(tag_of(policy));
  if (const auto* rule = std::get_if<Weighted>(&policy.rule)) {
    w.key("weights").begin_array();
    for (const auto& [slice, weight] : rule->weights) {
      w.begin_array();
      write_slice(w, slice);
      w.number(weight).end_array();
    }
    w.end_array();
  } else if (const auto* rule = std::get_if<InOrder>(&policy.rule)) {
    w.key("order").begin_array();
    for (const Slice& slice : rule->order) write_slice(w, slice);
    w.end_array();
  } else if (const auto* rule = std::get_if<Veto>(&policy.rule)) {
    w.key("sense");
    write_slice(w, rule->sense);
    w.key("then");
    write(w, *rule->then);
  }
  w.end_object();
}

std::string policy_json(const Policy& policy) { return json::text_of(policy); }

// Builds the same form as write, but as a value to embed in other JSON. A field added to a rule
// has to be added in both and in read_fields.
Value to_value(const Policy& policy) {
  Value out = Value::object();
  out["policy"] = std::string(tag_of(policy));
  if (const auto* rule = std::get_if<Weighted>(&policy.rule)) {
    Value weights = Value::array();
    for (const auto& [slice, weight] : rule->weights)
      weights.push_back(Value::array({slice_value(slice), weight}));
    out["weights"] = std::move(weights);
  } else if (const auto* rule = std::get_if<InOrder>(&policy.rule)) {
    Value order = Value::array();
    for (const Slice& slice : rule->order) order.push_back(slice_value(slice));
    out["order"] = std::move(order);
  } else if (const auto* rule = std::get_if<Veto>(&policy.rule)) {
    out["sense"] = slice_value(rule->sense);
    out["then"] = to_value(*rule->then);
  }
  return out;
}

}  // namespace parimonde::comparators::compose

/*
 * Combines what several judges said about a pair, each from its own slice of the evidence, into
 * one result under a policy. Records are first reduced to one verdict for each layer, a layer
 * being the slice's senses sorted and joined into a name; `decide` then hands those verdicts to
 * the policy's rule. The result is settled, disagreed or silent, and a disagreement carries the
 * records along. Separately, preference events are grouped by the same layer names and a graph is
 * built for each group. The names tie all this together, so each must be formed in the one way.
 */
#include "comparators/compose.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "support/json_tokens.hpp"

namespace parimonde::comparators::compose {

namespace {

constexpr std::string_view kEverything = "everything";

// Sorted, distinct, joined by "+"; "everything" when nothing is left.
std::string joined(std::vector<std::string_view> words) {
  // Repeats are only found when adjacent, so the sort must come first. The words b, a, b become
  // "a+b", and any order of the same words gives the same name.
  std::ranges::sort(words);
  const auto repeats = std::ranges::unique(words);
  words.erase(repeats.begin(), repeats.end());
  if (words.empty()) return std::string(kEverything);
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += '+';
    out += w;
  }
  return out;
}

// An event with no attribution and one with an empty slice share a layer, "everything".
std::string layer_of(const kernel::PreferenceEvent& event) {
  if (!event.attribution) return std::string(kEverything);
  const auto& slice = event.attribution->slice;
  return joined(std::vector<std::string_view>(slice.begin(), slice.end()));
}

bool prefers(Verdict v) { return v == Verdict::Left || v == Verdict::Right; }

std::string_view says(Verdict v) {
  switch (v) {
    case Verdict::Left:
      return "the first";
    case Verdict::Right:
      return "the second";
    default:
      return "neither";
  }
}

// Comparing a with the maximum less b avoids the overflow that adding first would cause. With a
// one below the maximum and b = 3, the result is the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Equal counts as speaking here: layers that all say Equal settle on Equal, while one Left and one
// Equal disagree. A single speaking layer is enough to settle.
Composed unanimous(const LayerVerdicts& verdicts, std::span<const Scoped> records) {
  std::optional<Verdict> first;
  bool agreed = true;
  std::size_t speaking = 0;
  std::string clauses;
  for (const auto& [layer, v] : verdicts) {
    if (v == Verdict::Skip) continue;
    ++speaking;
    // The loop runs on after a mismatch so that the clauses name what every speaking layer said.
    if (first && *first != v) agreed = false;
    if (!first) first = v;
    if (!clauses.empty()) clauses += ", ";
    clauses += fmt::format("{} says {}", layer, says(v));
  }
  if (!first) return Composed::silent();
  if (agreed)
    return Composed::settled(*first,
                             fmt::format("every one of the {} evidence slices agreed", speaking));
  return Composed::disagreed(std::move(clauses), records);
}

// Each layer has one vote, and Equal and Skip cast none. Two Left, one Right and four Equal settle
// on Left, "2 of the evidence slices to 1"; Equal alone ends silent.
Composed majority(const LayerVerdicts& verdicts, std::span<const Scoped> records) {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  for (const auto& [layer, v] : verdicts) {
    if (v == Verdict::Left) ++left;
    if (v == Verdict::Right) ++right;
  }
  if (left > right)
    return Composed::settled(Verdict::Left,
                             fmt::format("{} of the evidence slices to {}", left, right));
  if (right > left)
    return Composed::settled(Verdict::Right,
                             fmt::format("{} of the evidence slices to {}", right, left));
  // Left and right are level by now, so testing one of them tells a split from no votes at all.
  if (left > 0)
    return Composed::disagreed(fmt::format("the slices split {} against {}", left, right), records);
  return Composed::silent();
}

Composed weighted(const Weighted& rule, const LayerVerdicts& verdicts,
                  std::span<const Scoped> records) {
  // Kept in step with the rule's weights, so a position found here is also the position of the
  // weight. If two slices form the same name, the first one's weight is used.
  std::vector<std::string> named;
  named.reserve(rule.weights.size());
  for (const auto& [slice, weight] : rule.weights) named.push_back(slice.layer());
  const auto weight_of = [&](const std::string& layer) -> std::uint64_t {
    const auto it = std::ranges::find(named, layer);
    return it == named.end() ? 0 : rule.weights[it - named.begin()].second;
  };
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  // A layer the rule does not name weighs 0 and cannot move the result. With weights of 3 for Left
  // and 2 and 2 for Right, Right is settled, "weighted 4 against 3".
  for (const auto& [layer, v] : verdicts) {
    if (v == Verdict::Left) left = saturating_add(left, weight_of(layer));
    if (v == Verdict::Right) right = saturating_add(right, weight_of(layer));
  }
  if (left > right)
    return Composed::settled(Verdict::Left, fmt::format("weighted {} against {}", left, right));
  if (right > left)
    return Composed::settled(Verdict::Right, fmt::format("weighted {} against {}", right, left));
  if (left > 0)
    return Composed::disagreed(fmt::format("the weights came out level at {} each", left), records);
  return Composed::silent();
}

// The first layer in the order that prefers a side decides alone. Equal, Skip and an absent layer
// all pass the question on, so an Equal followed by a Left settles on Left.
Composed in_order(const InOrder& rule, const LayerVerdicts& verdicts) {
  std::string names;
  for (const Slice& slice : rule.order) {
    const std::string layer = slice.layer();
    const auto it = verdicts.find(layer);
    if (it != verdicts.end() && prefers(it->second))
      return Composed::settled(it->second, fmt::format("decided on {}", layer));
    if (!names.empty()) names += ", then ";
    names += layer;
  }
  // Reached only when no layer in the order preferred a side. All verdicts are looked at,
  // including those of layers outside the order.
  const bool level = std::ranges::any_of(
      verdicts, [](const auto& entry) { return entry.second == Verdict::Equal; });
  if (level)
    return Composed::settled(Verdict::Equal, fmt::format("nothing separated them on {}", names));
  return Composed::silent();
}

// The verdicts are taken by value because the vetoing layer is erased from them before the inner
// policy runs. `rule.then` must point to a policy, which may itself be a veto.
Composed veto(const Veto& rule, LayerVerdicts verdicts, std::span<const Scoped> records) {
  const std::string layer = rule.sense.layer();
  std::optional<Verdict> vetoed;
  if (const auto it = verdicts.find(layer); it != verdicts.end()) {
    if (prefers(it->second)) vetoed = it->second;
    // Erased even when it said Equal or Skip, so this layer never votes in the inner policy. The
    // records are not filtered and still include it.
    verdicts.erase(it);
  }
  Composed inner = decide(*rule.then, verdicts, records);
  if (!vetoed) return inner;
  // The veto's verdict stands either way; this only picks the sentence that explains it.
  const bool agrees = inner.kind == Composed::Kind::Silent ||
                      (inner.kind == Composed::Kind::Settled && inner.verdict == *vetoed);
  return Composed::settled(*vetoed,
                           agrees ? fmt::format("{} ruled the other out", layer)
                                  : fmt::format("{} ruled out the candidate the other evidence "
                                                "preferred",
                                                layer));
}

}  // namespace

std::string name_of(std::span<const Sense> senses) {
  std::vector<std::string_view> words;
  words.reserve(senses.size());
  for (Sense s : senses) words.push_back(lower_name(s));
  return joined(std::move(words));
}

// An exact match on the lower-case names. A sense left out of this list could be written into a
// layer name but not read back from it.
std::optional<Sense> sense_of(std::string_view word) {
  for (Sense s :
       {Sense::Text, Sense::Image, Sense::Audio, Sense::Video, Sense::Figures, Sense::Files})
    if (lower_name(s) == word) return s;
  return std::nullopt;
}

// The reverse of `name_of`, with "everything" read as no senses. The order and repeats of the text
// are kept, and one unknown word refuses the whole name.
std::optional<std::vector<Sense>> layer_senses(std::string_view name) {
  std::vector<Sense> out;
  if (name == kEverything) return out;
  std::size_t from = 0;
  while (true) {
    const std::size_t plus = name.find('+', from);
    // For the last word `plus` is npos, and the huge count that results is cut to the end of the
    // text.
    const auto sense = sense_of(name.substr(from, plus - from));
    if (!sense) return std::nullopt;
    out.push_back(*sense);
    if (plus == std::string_view::npos) return out;
    from = plus + 1;
  }
}

std::string Slice::layer() const {
  if (const Sense* one = std::get_if<Sense>(&senses)) return name_of(std::span(one, 1));
  return name_of(std::get<std::vector<Sense>>(senses));
}

// Only events with both sides among the candidates take part, and a layer exists only if at least
// one such event falls into it. The first graph that fails to build ends the call with its error.
kernel::Result<Layers> layer_graphs(std::span<const kernel::CandidateId> candidates,
                                    std::span<const kernel::PreferenceEvent> events,
                                    const kernel::Retired& retired) {
  std::vector<kernel::CandidateId> taking_part(candidates.begin(), candidates.end());
  // The binary search needs sorted ids. The copy leaves the caller's order for the graphs.
  std::ranges::sort(taking_part);
  const auto listed = [&](const kernel::CandidateId& id) {
    return std::ranges::binary_search(taking_part, id);
  };
  std::map<std::string, std::vector<kernel::PreferenceEvent>> grouped;
  for (const kernel::PreferenceEvent& event : events)
    if (listed(event.left) && listed(event.right)) grouped[layer_of(event)].push_back(event);
  Layers out;
  for (auto& [name, members] : grouped) {
    // Built before the members are moved into the layer; the other way round it would see an
    // emptied list.
    auto graph = TRY(kernel::PreferenceGraph::build_inner(candidates, members, retired));
    out.emplace(name, Layer{std::move(members), std::move(graph)});
  }
  return out;
}

void write(json::Writer& w, const Scoped& scoped) {
  w.begin_object().key("judge").string(scoped.judge).key("slice");
  write(w, scoped.slice);
  w.key("verdict");
  json::write_token(w, scoped.verdict);
  w.end_object();
}

// A layer whose records all skip still gets an entry, as Skip.
LayerVerdicts per_layer(std::span<const Scoped> records) {
  struct Count {
    std::uint64_t left = 0, right = 0, equal = 0;
  };
  std::map<std::string, Count> counts;
  for (const Scoped& r : records) {
    Count& c = counts[name_of(r.slice)];
    if (r.verdict == Verdict::Left) ++c.left;
    if (r.verdict == Verdict::Right) ++c.right;
    if (r.verdict == Verdict::Equal) ++c.equal;
  }
  LayerVerdicts out;
  for (const auto& [layer, c] : counts) {
    // One Left against five Equal is Left, since Equal never outvotes a preference. One Left
    // against one Right stays Skip, even with Equals beside them; Equal needs a layer where nobody
    // preferred a side.
    Verdict v = Verdict::Skip;
    if (c.left > c.right)
      v = Verdict::Left;
    else if (c.right > c.left)
      v = Verdict::Right;
    else if (c.left == 0 && c.equal > 0)
      v = Verdict::Equal;
    // The counts are walked in name order, so each entry belongs at the end.
    out.emplace_hint(out.end(), layer, v);
  }
  return out;
}

Composed Composed::settled(Verdict v, std::string because) {
  Composed out;
  out.kind = Kind::Settled;
  out.verdict = v;
  out.because = std::move(because);
  return out;
}

Composed Composed::disagreed(std::string because, std::span<const Scoped> said) {
  Composed out;
  out.kind = Kind::Disagreed;
  out.because = std::move(because);
  // Copied, so the result does not depend on the caller's records staying alive.
  out.said.assign(said.begin(), said.end());
  return out;
}

void write(json::Writer& w, const Composed& composed) {
  w.begin_object().key("composed");
  // The verdict is written only when settled; in the other kinds that field was not set by the
  // functions above.
  switch (composed.kind) {
    case Composed::Kind::Settled:
      w.string("settled").key("verdict");
      json::write_token(w, composed.verdict);
      w.key("because").string(composed.because);
      break;
    case Composed::Kind::Disagreed:
      w.string("disagreed").key("because").string(composed.because).key("said").begin_array();
      for (const Scoped& s : composed.said) write(w, s);
      w.end_array();
      break;
    case Composed::Kind::Silent:
      w.string("silent");
      break;
  }
  w.end_object();
}

// Veto calls back into this function for its inner policy, so the recursion is as deep as the
// vetoes are nested.
Composed decide(const Policy& policy, const LayerVerdicts& verdicts,
                std::span<const Scoped> records) {
  return std::visit(
      [&](const auto& rule) -> Composed {
        using R = std::decay_t<decltype(rule)>;
        // The final branch takes whatever the tests before it did not match, so a new kind of rule
        // needs its own test ahead of it.
        if constexpr (std::is_same_v<R, Unanimous>)
          return unanimous(verdicts, records);
        else if constexpr (std::is_same_v<R, Majority>)
          return majority(verdicts, records);
        else if constexpr (std::is_same_v<R, Weighted>)
          return weighted(rule, verdicts, records);
        else if constexpr (std::is_same_v<R, InOrder>)
          return in_order(rule, verdicts);
        else
          return veto(rule, verdicts, records);
      },
      policy.rule);
}

}  // namespace parimonde::comparators::compose

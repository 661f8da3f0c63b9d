#include <algorithm>

#include "apps/desktop/composing/layered.hpp"

namespace parimonde::desktop::composing {

namespace {

namespace compose = comparators::compose;

Verdict mirrored(Verdict v) {
  if (v == Verdict::Left) return Verdict::Right;
  if (v == Verdict::Right) return Verdict::Left;
  return v;
}

// What the layer's graph implies of left against right, if anything.
std::optional<Verdict> implied(const kernel::PreferenceGraph& graph, const CandidateId& left,
                               const CandidateId& right) {
  const auto relation = graph.relation(left, right);
  if (!relation) return std::nullopt;
  switch (relation->code) {
    case kernel::Relation::GREATER:
      return Verdict::Left;
    case kernel::Relation::LESS:
      return Verdict::Right;
    case kernel::Relation::EQUIVALENT:
      return Verdict::Equal;
    default:
      return std::nullopt;
  }
}

}  // namespace

Scanned scan(const Policy& policy, std::span<const CandidateId> ids, std::span<const Desk> desks) {
  Scanned out;
  std::vector<compose::Scoped> records;
  std::vector<LayerSaid> said;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      const CandidateId& left = ids[i];
      const CandidateId& right = ids[j];
      const bool in_order = left < right;
      const PairKey key = in_order ? PairKey{left, right} : PairKey{right, left};
      records.clear();
      said.clear();
      bool cancelled = false;
      for (const Desk& desk : desks) {
        if (!desk.placeable) continue;
        LayerSaid layer{.layer = desk.layer};
        const auto found = desk.answers.find(key);
        if (found != desk.answers.end() && !found->second.empty()) {
          for (const Answer& a : found->second) {
            const Verdict v = in_order ? a.verdict : mirrored(a.verdict);
            switch (v) {
              case Verdict::Left:
                ++layer.for_left;
                break;
              case Verdict::Right:
                ++layer.for_right;
                break;
              case Verdict::Equal:
                ++layer.level;
                break;
              case Verdict::Skip:
                ++layer.declined;
                break;
            }
            records.push_back({a.judge, desk.senses, v});
          }
        } else {
          layer.inferred = true;
          if (const auto v = implied(desk.graph, left, right))
            records.push_back({"", desk.senses, *v});
        }
        if (layer.for_left > 0 && layer.for_right > 0) cancelled = true;
        said.push_back(std::move(layer));
      }
      if (cancelled) ++out.cancelled;
      const compose::LayerVerdicts verdicts = compose::per_layer(records);
      std::size_t speaking = 0;
      bool for_left = false;
      bool for_right = false;
      for (const auto& [name, v] : verdicts) {
        if (v != Verdict::Skip) ++speaking;
        for_left = for_left || v == Verdict::Left;
        for_right = for_right || v == Verdict::Right;
      }
      if (speaking >= 2) ++out.compared;
      if (!(for_left && for_right)) {
        if (for_left) out.beaten.insert(right);
        if (for_right) out.beaten.insert(left);
        continue;
      }
      for (LayerSaid& s : said) {
        const auto v = verdicts.find(s.layer);
        s.verdict = v == verdicts.end() ? Verdict::Skip : v->second;
      }
      out.disagreements.push_back({left, right, said, compose::decide(policy, verdicts, records)});
    }
  }
  return out;
}

}  // namespace parimonde::desktop::composing

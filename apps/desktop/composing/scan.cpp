/*
 * Walks each pair of the given ids across the placeable desks and finds out whether the layers
 * agree. A layer speaks through its judges' answers, or through its graph when nobody answered the
 * pair. If the layers prefer one side only, the other is marked beaten; if they prefer both, the
 * pair is listed with what the policy decides. Each desk is first indexed by position, so the pair
 * loop needs no lookups by id.
 */
#include <algorithm>
#include <unordered_map>

#include "apps/desktop/composing/layered.hpp"

namespace parimonde::desktop::composing {

namespace {

namespace compose = comparators::compose;

Verdict mirrored(Verdict v) {
  if (v == Verdict::Left) return Verdict::Right;
  if (v == Verdict::Right) return Verdict::Left;
  return v;
}

// What a relation implies of left against right, if anything.
std::optional<Verdict> implied(kernel::Relation relation) {
  switch (relation.code) {
    case kernel::Relation::GREATER:
      return Verdict::Left;
    case kernel::Relation::LESS:
      return Verdict::Right;
    case kernel::Relation::EQUIVALENT:
      return Verdict::Equal;
    // Any other relation gives no verdict, so the layer adds no record for the pair.
    default:
      return std::nullopt;
  }
}

// One desk as the scan walks it, by positions in the scanned ids: each id's index in the
// desk's graph (none when the graph does not hold it), and the desk's answer lists by
// pair of positions, the earlier first.
struct Seated {
  std::vector<std::optional<kernel::Index>> index;
  // The pointers lead into the desk's own map, so the desks must outlive the seats and stay
  // unchanged during the scan.
  std::unordered_map<std::uint64_t, const std::vector<Answer>*> answers;
};

Seated seat(const Desk& desk, std::span<const CandidateId> ids,
            const std::unordered_map<CandidateId, std::size_t>& position) {
  Seated out;
  out.index.reserve(ids.size());
  for (const CandidateId& id : ids) out.index.push_back(desk.graph.index_of(id));
  for (const auto& [key, list] : desk.answers) {
    const auto a = position.find(key.first);
    const auto b = position.find(key.second);
    // Answers about a candidate outside the scanned ids are left out.
    if (a == position.end() || b == position.end()) continue;
    // Position order can differ from id order, so the two places are sorted again.
    const auto [i, j] = std::minmax(a->second, b->second);
    // Each pair gets its own number because j is below the count of ids: with 4 ids, places 1 and
    // 3 give 1 * 4 + 3 = 7.
    out.answers.emplace(i * ids.size() + j, &list);
  }
  return out;
}

}  // namespace

Scanned scan(const Policy& policy, std::span<const CandidateId> ids, std::span<const Desk> desks) {
  std::unordered_map<CandidateId, std::size_t> position;
  for (std::size_t k = 0; k < ids.size(); ++k) position.emplace(ids[k], k);
  std::vector<const Desk*> placed;
  std::vector<Seated> seats;
  for (const Desk& desk : desks) {
    if (!desk.placeable) continue;
    placed.push_back(&desk);
    seats.push_back(seat(desk, ids, position));
  }
  Scanned out;
  std::vector<compose::Scoped> records;
  std::vector<LayerSaid> said;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      const CandidateId& left = ids[i];
      const CandidateId& right = ids[j];
      // Answers are stored for (smaller id, larger id). When "b" is scanned before "a", a stored
      // Left, meaning "a", has to become Right.
      const bool in_order = left < right;
      records.clear();
      said.clear();
      bool cancelled = false;
      for (std::size_t d = 0; d < placed.size(); ++d) {
        const Desk& desk = *placed[d];
        const Seated& seated = seats[d];
        LayerSaid layer{.layer = desk.layer};
        const auto found = seated.answers.find(i * ids.size() + j);
        // A list holding only skips still counts as answered, so the graph is not asked.
        if (found != seated.answers.end() && !found->second->empty()) {
          for (const Answer& a : *found->second) {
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
          // Set even when the graph has nothing to say about the pair.
          layer.inferred = true;
          const auto a = seated.index[i];
          const auto b = seated.index[j];
          if (a && b)
            if (const auto v = implied(desk.graph.relation_by_index(*a, *b)))
              records.push_back({"", desk.senses, *v});
        }
        // Judges of one layer opposing each other; the pair is counted once however many layers do
        // so.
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
      // A tie counts as speaking, so one layer saying Left and another Equal make the pair
      // compared.
      if (speaking >= 2) ++out.compared;
      // Not a split. With Left and Equal the right side is beaten; with ties or skips alone,
      // neither is.
      if (!(for_left && for_right)) {
        if (for_left) out.beaten.insert(right);
        if (for_right) out.beaten.insert(left);
        continue;
      }
      for (LayerSaid& s : said) {
        const auto v = verdicts.find(s.layer);
        // A layer that added no record has no entry in `verdicts` and is reported as Skip.
        s.verdict = v == verdicts.end() ? Verdict::Skip : v->second;
      }
      // `said` is copied, as the next pair clears and refills it.
      out.disagreements.push_back({left, right, said, compose::decide(policy, verdicts, records)});
    }
  }
  return out;
}

}  // namespace parimonde::desktop::composing

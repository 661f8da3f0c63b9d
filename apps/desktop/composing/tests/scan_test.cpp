// The scan over desks built by hand: which pairs it lists, counts and marks beaten, with
// verdicts re-expressed for the pair's own order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/composing/layered.hpp"

namespace parimonde::desktop::composing {
namespace {

using kernel::EventId;
using kernel::Outcome;

struct Said {
  std::string left;
  std::string right;
  std::string winner;
};

// A desk of `senses` whose judge "j" gave these answers, with its graph over `ids`.
Desk desk(const std::string& layer, std::vector<Sense> senses, const std::vector<CandidateId>& ids,
          const std::vector<Said>& answers, bool placeable = true) {
  std::vector<kernel::PreferenceEvent> events;
  std::map<PairKey, std::vector<Answer>> lists;
  for (const Said& s : answers) {
    kernel::PreferenceEvent e;
    e.id = EventId(layer + std::to_string(events.size()));
    e.left = CandidateId(s.left);
    e.right = CandidateId(s.right);
    e.outcome = Outcome::preferred(CandidateId(s.winner));
    events.push_back(e);
    PairKey key = std::minmax(e.left, e.right);
    lists[key].push_back({"j", s.winner == key.first.text() ? Verdict::Left : Verdict::Right});
  }
  auto graph = kernel::PreferenceGraph::build_inner(ids, events, {});
  EXPECT_TRUE(graph);
  return {layer, std::move(*graph), std::move(senses), std::move(lists), placeable};
}

std::vector<CandidateId> ids_of(std::initializer_list<const char*> names) {
  std::vector<CandidateId> out;
  for (const char* n : names) out.emplace_back(n);
  return out;
}

TEST(Scan, OneLayerListsNoPairYetMarksEveryLoser) {
  const auto ids = ids_of({"a", "b", "c"});
  std::vector<Desk> desks;
  desks.push_back(desk("text", {Sense::Text}, ids, {{"a", "b", "a"}, {"b", "c", "b"}}));
  desks.push_back(desk("TEXT", {}, ids, {{"c", "a", "c"}}, false));
  const Scanned s = scan(Policy{}, ids, desks);
  EXPECT_TRUE(s.disagreements.empty());
  EXPECT_EQ(s.beaten, (std::set<CandidateId>{CandidateId("b"), CandidateId("c")}));
  EXPECT_EQ(s.compared, 0u);
  EXPECT_EQ(s.cancelled, 0u);
  EXPECT_EQ(scan(Policy{}, ids_of({"a"}), desks).beaten, std::set<CandidateId>{});
}

TEST(Scan, VerdictsFollowThePairsOwnOrder) {
  // "b" comes first in the scanned order, so its pair with "a" is (b, a).
  const auto ids = ids_of({"b", "a"});
  std::vector<Desk> desks;
  desks.push_back(desk("image", {Sense::Image}, ids, {{"a", "b", "a"}}));
  desks.push_back(desk("text", {Sense::Text}, ids, {{"b", "a", "b"}}));
  const Scanned s = scan(Policy{comparators::compose::Majority{}}, ids, desks);
  ASSERT_EQ(s.disagreements.size(), 1u);
  const Split& split = s.disagreements[0];
  EXPECT_EQ(split.left, CandidateId("b"));
  EXPECT_EQ(split.said, (std::vector<LayerSaid>{{"image", Verdict::Right, 0, 1, 0, 0, false},
                                                {"text", Verdict::Left, 1, 0, 0, 0, false}}));
  EXPECT_EQ(split.composed.because, "the slices split 1 against 1");
  EXPECT_EQ(s.compared, 1u);
  EXPECT_TRUE(s.beaten.empty());
}

}  // namespace
}  // namespace parimonde::desktop::composing

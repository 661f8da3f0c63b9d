/*
 * Builds the layered view of a decision in two stages, a read of the store and a computation on
 * what was read. The events are divided into layers, each layer is ranked and turned into a desk,
 * and the desks go together to `scan`, whose findings complete the view. The entry points that
 * take a guarded store hold its lock for the first stage only. The writers turn the finished view
 * into JSON.
 */
#include "apps/desktop/composing/layered.hpp"

#include <algorithm>

#include "apps/desktop/decisions/ranking_json.hpp"
#include "command/execute.hpp"
#include "command/settings_kinds.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"
#include "support/json_tokens.hpp"

namespace parimonde::desktop::composing {

namespace {

namespace compose = comparators::compose;
namespace json = support::json;

constexpr std::string_view kEverything = "everything";

// The event's verdict for (smaller id, larger id).
Verdict verdict_of(const kernel::PreferenceEvent& event, const PairKey& key) {
  const kernel::Outcome& outcome = event.outcome;
  if (outcome.is_tie()) return Verdict::Equal;
  if (!outcome.is_preferred()) return Verdict::Skip;
  // Sides come from the key, not from the event. An event with left "b", right "a" and winner "b"
  // has the key (a, b), so its verdict is Right.
  if (outcome.candidate() == key.first) return Verdict::Left;
  if (outcome.candidate() == key.second) return Verdict::Right;
  return Verdict::Skip;
}

// The layer's standing, and its desk with the graph moved out of the layer.
std::pair<LayerStanding, Desk> stand(const std::string& name, compose::Layer& layer,
                                     const kernel::Retired& retired,
                                     const kernel::RankingGoal& goal, std::uint64_t& unplaceable) {
  // The ranking needs the graph, so it is made before the graph moves into the desk at the end.
  LayerStanding standing{.layer = name, .ranking = kernel::ranking::rank(layer.graph, goal)};
  const auto senses = compose::layer_senses(name);
  const bool placeable = name == kEverything || senses.has_value();
  if (senses) standing.senses = *senses;
  std::set<std::string> judges;
  std::map<PairKey, std::vector<Answer>> answers;
  for (const kernel::PreferenceEvent& event : layer.events) {
    // A retired event counts for nothing here: not as an answer, nor towards the judges.
    if (retired.is_retired(event.id)) continue;
    ++standing.answers;
    const std::string judge = event.attribution ? event.attribution->judge : std::string();
    judges.insert(judge);
    // Events of a layer that cannot be placed still count in its answers and judges, but leave no
    // verdict for the scan.
    if (!placeable) {
      ++unplaceable;
      continue;
    }
    // `std::minmax` returns references; declaring a `PairKey` copies the ids, so moving the key
    // below leaves the event intact.
    PairKey key = std::minmax(event.left, event.right);
    // Must be read before the key is moved into the map on the next step.
    const Verdict v = verdict_of(event, key);
    auto& list = answers[std::move(key)];
    // One entry per judge and pair, a later event replacing the earlier verdict, which relies on
    // the layer's events being in recording order. If judge "j" prefers a to b and then b to a,
    // the list holds one entry, Right, while `answers` has grown by 2.
    const auto same = std::ranges::find(list, judge, &Answer::judge);
    if (same != list.end())
      same->verdict = v;
    else
      list.push_back({judge, v});
  }
  standing.judges = judges.size();
  standing.judge_names.assign(judges.begin(), judges.end());
  standing.addressable = standing.senses.size() == 1;
  // From here on `layer.graph` is moved from and must not be read.
  Desk desk{name, std::move(layer.graph), standing.senses, std::move(answers), placeable};
  return {std::move(standing), std::move(desk)};
}

// `listed` must be the same list that is written under "candidates", since the ranking's rows
// point into it by place.
void write(json::Writer& w, const LayerStanding& s, std::span<const CandidateId> listed) {
  w.begin_object().key("layer").string(s.layer).key("senses");
  comparators::write(w, s.senses);
  w.key("ranking");
  decisions::write_ranking(w, s.ranking, listed);
  w.key("answers").number(s.answers).key("judges").number(s.judges).key("judge_names");
  w.begin_array();
  for (const std::string& name : s.judge_names) w.string(name);
  w.end_array();
  w.key("addressable").boolean(s.addressable).end_object();
}

void write(json::Writer& w, const LayerSaid& s) {
  w.begin_object().key("layer").string(s.layer).key("verdict");
  json::write_token(w, s.verdict);
  w.key("for_left").number(s.for_left).key("for_right").number(s.for_right);
  w.key("level").number(s.level).key("declined").number(s.declined);
  w.key("inferred").boolean(s.inferred).end_object();
}

void write(json::Writer& w, const Split& s) {
  w.begin_object().key("left").string(s.left.view()).key("right").string(s.right.view());
  w.key("said").begin_array();
  for (const LayerSaid& said : s.said) write(w, said);
  w.end_array();
  // A constant, because `scan` records only pairs on which some layer prefers each side.
  w.key("dominance").string("TRADE_OFF").key("composed");
  compose::write(w, s.composed);
  w.end_object();
}

}  // namespace

void write(json::Writer& w, const Layered& layered) {
  w.begin_object().key("policy");
  compose::write(w, layered.policy);
  w.key("stated").boolean(layered.stated).key("candidates").begin_array();
  for (const CandidateId& id : layered.candidates) w.string(id.view());
  w.end_array().key("layers").begin_array();
  for (const LayerStanding& s : layered.layers) write(w, s, layered.candidates);
  w.end_array().key("disagreements").begin_array();
  for (const Split& s : layered.disagreements) write(w, s);
  w.end_array().key("dominated").begin_array();
  for (const CandidateId& id : layered.dominated) w.string(id.view());
  w.end_array();
  w.key("compared").number(layered.compared).key("cancelled").number(layered.cancelled);
  w.key("unplaceable").number(layered.unplaceable).end_object();
}

std::string json_text(const Layered& layered) { return json::text_of(layered); }

// The first read that fails ends the gathering with its error, so a caller gets a complete
// `Gathered` or none.
Result<Gathered> gather(store::Store& store, std::string_view decision) {
  Gathered out;
  store::Decisions decisions(store);
  out.rule = TRY(decisions.decision_composition(decision));
  out.goal = TRY(decisions.decision_goal(decision));
  out.active = TRY(store::Candidates(store).active_candidate_ids(decision));
  store::History history(store);
  out.retired = TRY(history.retired_events(decision));
  out.events = TRY(history.load_events(decision));
  return out;
}

Result<Layered> compose_view(const Gathered& gathered) {
  Layered out;
  if (gathered.rule) {
    // A rule that does not read is no error: `out` keeps its default policy and `stated` stays
    // false.
    if (auto policy = compose::read_policy_text(*gathered.rule)) {
      out.policy = std::move(*policy);
      out.stated = true;
    }
  }
  compose::Layers layers =
      TRY(compose::layer_graphs(gathered.active, gathered.events, gathered.retired));
  std::vector<Desk> desks;
  desks.reserve(layers.size());
  for (auto& [name, layer] : layers) {
    // `out.unplaceable` is passed by reference and adds up over the layers.
    auto [standing, desk] = stand(name, layer, gathered.retired, gathered.goal, out.unplaceable);
    out.layers.push_back(std::move(standing));
    desks.push_back(std::move(desk));
  }
  // Runs after the loop because it compares the layers with each other and so needs every desk.
  Scanned scanned = scan(out.policy, gathered.active, desks);
  out.candidates = gathered.active;
  out.disagreements = std::move(scanned.disagreements);
  // `beaten` is an ordered set, so the list comes out sorted and without duplicates.
  out.dominated.assign(scanned.beaten.begin(), scanned.beaten.end());
  out.compared = scanned.compared;
  out.cancelled = scanned.cancelled;
  return out;
}

Result<Layered> read(store::Store& store, std::string_view decision) {
  return compose_view(TRY(gather(store, decision)));
}

Result<Layered> layered_view(GuardedStore& store, std::string_view decision) {
  // Declared outside the block so that it outlives the lock, which is released at the closing
  // brace.
  Gathered gathered;
  {
    auto workspace = TRY(store.lock());
    gathered = TRY(gather(*workspace, decision));
  }
  return compose_view(gathered);
}

Result<Layered> set_composition(GuardedStore& store, std::string_view decision,
                                const Policy& policy) {
  // The rule that asserts nothing is never stored.
  json::Value stored = policy.is_unanimous() ? json::Value() : compose::to_value(policy);
  Gathered gathered;
  {
    auto workspace = TRY(store.lock());
    // A failed commit returns here, before anything is gathered. The gathering must follow the
    // commit, since the view takes its rule from the stored text and not from `policy`.
    TRY(command::commit(*workspace, decision, command::SetComposition{std::move(stored)}));
    gathered = TRY(gather(*workspace, decision));
  }
  return compose_view(gathered);
}

}  // namespace parimonde::desktop::composing

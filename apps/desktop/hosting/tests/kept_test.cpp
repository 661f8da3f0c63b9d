// The kept layer graphs set against the plain reading of the store, over random runs of
// what changes a hosted decision: judges' verdicts and give-ups, the window's own answers,
// undo and redo, archiving, a changed goal, a write rolled back, a verdict the store refuses
// and another decision's verdicts. Every "next" is answered as a desk handing out over the
// freshly built graph would answer, every verdict's cross-check is the fresh graph's, and at
// random points every layer's kept graph equals the one built from the store.
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/decisions/record.hpp"
#include "apps/desktop/hosting/kept.hpp"
#include "apps/desktop/hosting/reading.hpp"
#include "apps/desktop/hosting/tests/hosting_fixture.hpp"
#include "command/undo.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"
#include "store/sqlite.hpp"

namespace parimonde::desktop::hosting::testing {
namespace {

const std::vector<std::string> kLayers = {"text", "image", "image+text", "everything", "audio"};

class Kept : public Hosting {
 protected:
  void SetUp() override {
    Hosting::SetUp();
    for (int k = 0; k < 6; ++k) add_candidate("d1", "c-" + std::to_string(k));
    add_candidate("d2", "c-near");
    for (const Judge& j : judges) ASSERT_EQ(refusal(join(j)), "(recorded)");
    ASSERT_EQ(refusal(join(elsewhere, "d2")), "(recorded)");
    auto lock = store().lock();
    auto ids = store::Candidates(**lock).active_candidate_ids("d1");
    ASSERT_TRUE(ids);
    for (const auto& id : *ids) candidates.push_back(id.text());
  }

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

  // What a desk holding the same leases would hand out over the graph read afresh.
  std::optional<Lease> expected_next(const Judge& who, const std::string& decision) {
    auto lock = store().lock();
    const auto graph = layer_graph(**lock, decision, comparators::compose::name_of(who.senses));
    const auto goal = store::Decisions(**lock).decision_goal(decision);
    const auto question = asking(**lock, decision, decision == "d1" ? "Which one" : "Elsewhere");
    EXPECT_TRUE(graph && goal && question);
    auto desks = hosted->desks.lock();
    comparators::Desk copy =
        (*desks)->desks.at({decision, comparators::compose::name_of(who.senses)});
    return copy.hand_out(*graph, *goal, who.id, question->criterion, question->version, who.senses);
  }

  void ask_next(const Judge& who, const std::string& decision, int step) {
    const auto expected = expected_next(who, decision);
    const Reply reply = ask(Ask::Next{decision, who.id, who.senses}, as(who.id, decision));
    const auto* comparison = std::get_if<Reply::Comparison>(&reply.kind);
    ASSERT_EQ(comparison != nullptr, expected.has_value()) << "step " << step << refusal(reply);
    if (!comparison) {
      EXPECT_EQ(refusal(reply), "(wait)") << "step " << step;
      return;
    }
    Lease sent = comparison->lease;
    EXPECT_EQ((std::pair{sent.left, sent.right}), (std::pair{expected->left, expected->right}))
        << "step " << step;
    sent.id = expected->id;
    EXPECT_EQ(sent, *expected) << "step " << step;
    held.push_back({comparison->lease.id, who, decision});
  }

  // The cross-check the plain path answers: taken from the graph read afresh.
  bool expected_crosscheck(const std::string& lease, const std::string& decision) {
    auto lock = store().lock();
    auto desks = hosted->desks.lock();
    const Handed& handed = (*desks)->handed.at(lease);
    const auto& desk = (*desks)->desks.at({handed.decision, handed.layer});
    const Purpose purpose = desk.leases.at(handed.desk_lease).second;
    const auto graph =
        layer_graph(**lock, decision, comparators::compose::name_of(handed.lease.slice));
    EXPECT_TRUE(graph);
    const auto relation = graph->relation(kernel::CandidateId(handed.lease.left),
                                          kernel::CandidateId(handed.lease.right));
    return (!relation || relation->code != kernel::Relation::UNKNOWN) &&
           purpose != Purpose::Resolve;
  }

  // The expectation the plain road records for the lease's pair: what the decision's graph,
  // built afresh, implied through other judgements.
  std::optional<std::string> expected_expectation(const std::string& lease,
                                                  const std::string& decision) {
    auto lock = store().lock();
    auto desks = hosted->desks.lock();
    const Lease& sent = (*desks)->handed.at(lease).lease;
    const kernel::CandidateId left(sent.left), right(sent.right);
    const auto graph = store::History(**lock).current_graph(decision);
    EXPECT_TRUE(graph);
    const auto relation = graph->relation(left, right);
    if (!relation || !relation->is_inferred()) return std::nullopt;
    if (relation->code == kernel::Relation::GREATER)
      return kernel::Outcome::preferred(left).to_json();
    if (relation->code == kernel::Relation::LESS)
      return kernel::Outcome::preferred(right).to_json();
    if (relation->code == kernel::Relation::EQUIVALENT) return kernel::Outcome::tie().to_json();
    return std::nullopt;
  }

  std::optional<std::string> newest_expectation(const std::string& decision) {
    auto lock = store().lock();
    auto stmt = (**lock).connection().prepare(
        "SELECT inferred_expectation FROM preference_events WHERE decision_id = ?1 "
        "ORDER BY seq DESC LIMIT 1");
    EXPECT_TRUE(stmt && stmt->bind(1, decision) && stmt->step().value_or(false));
    return stmt ? stmt->optional_text(0).value_or(std::nullopt) : std::nullopt;
  }

  // Answers the held lease at `at`, or one at random; one in five is given up instead.
  void answer_one(int step, std::optional<std::size_t> at = std::nullopt) {
    if (!at) at = below(held.size());
    const auto [lease, who, decision] = held[*at];
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(*at));
    if (below(5) == 0) {
      EXPECT_EQ(refusal(ask(Ask::GiveUp{decision, lease}, as(who.id, decision))), "(recorded)");
      return;
    }
    const bool crosscheck = expected_crosscheck(lease, decision);
    const auto expectation = expected_expectation(lease, decision);
    const Verdict verdict =
        std::array{Verdict::Left, Verdict::Right, Verdict::Equal, Verdict::Skip}[below(4)];
    const Reply reply =
        ask(Ask::Judge{decision, {lease, verdict, std::nullopt}}, as(who.id, decision));
    ASSERT_TRUE(std::holds_alternative<Reply::Recorded>(reply.kind)) << "step " << step;
    EXPECT_EQ(std::get<Reply::Recorded>(reply.kind).crosscheck, crosscheck) << "step " << step;
    EXPECT_EQ(newest_expectation(decision), expectation) << "step " << step;
  }

  void window_answer() {
    std::string a = candidates[below(candidates.size())];
    std::string b = candidates[below(candidates.size())];
    if (a == b) return;
    if (b < a) std::swap(a, b);
    decisions::Choice choice{"d1", a, b, std::nullopt, false, false, std::nullopt, {}};
    if (below(4) != 0) choice.winner = below(2) == 0 ? a : b;
    (void)decisions::record_choice(store(), choice);  // an archived side is refused
  }

  void with_store(const std::function<void(store::Store&)>& act) {
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    act(**lock);
  }

  void every_layer_as_read_afresh(int step) {
    auto lock = store().lock();
    for (const char* decision : {"d1", "d2"}) {
      for (const auto& layer : kLayers) {
        const auto kept = kept_layer_graph(**lock, decision, layer);
        const auto plain = layer_graph(**lock, decision, layer);
        ASSERT_EQ(kept.has_value(), plain.has_value()) << "step " << step << " " << layer;
        if (kept) {
          EXPECT_TRUE(**kept == *plain) << "step " << step << " " << decision << " " << layer;
        }
      }
    }
  }

  // Random steps from each seed, the judges asking drawn from `cast`; without `window` the
  // window gives no answers of its own.
  void random_runs(const std::vector<Judge>& cast, bool window) {
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      rng.seed(seed);
      for (int step = 0; step < 250; ++step) {
        const std::size_t roll = below(100);
        if (roll < 35) {
          ask_next(cast[below(cast.size())], "d1", step);
        } else if (roll < 65) {
          if (!held.empty()) answer_one(step);
        } else if (roll < 75) {
          if (window) window_answer();
        } else if (roll < 82) {
          with_store([](store::Store& s) { (void)command::undo_last(s, "d1"); });
        } else if (roll < 87) {
          with_store([](store::Store& s) { (void)command::redo_last(s, "d1"); });
        } else if (roll < 90) {
          const std::string& c = candidates[below(candidates.size())];
          const bool archived = below(2) == 0;
          // Undo may have taken the candidate away again: then nothing changes.
          with_store([&](store::Store& s) {
            (void)command::commit(s, "d1", command::SetArchived{kernel::CandidateId(c), archived});
          });
        } else if (roll < 92) {
          const auto goal =
              below(2) == 0 ? kernel::RankingGoal::rank_all() : kernel::RankingGoal::shortlist(2);
          with_store(
              [&](store::Store& s) { (void)command::commit(s, "d1", command::SetGoal{goal}); });
        } else if (roll < 94) {
          // A write rolled back: the mark moves though the file is as it was.
          with_store([](store::Store& s) {
            auto tx = store::sqlite::Transaction::begin(s.connection());
            ASSERT_TRUE(tx);
            ASSERT_TRUE(
                s.connection().execute("UPDATE decisions SET name = 'renamed' WHERE id = 'd1'"));
            tx->rollback();
          });
        } else if (roll < 96) {
          // A verdict the store refuses before it writes a row: the mark stays where it was.
          if (held.empty()) continue;
          run("CREATE TEMP TRIGGER refuse BEFORE INSERT ON preference_events "
              "BEGIN SELECT RAISE(ABORT, 'refused here'); END");
          const auto [lease, who, decision] = held.back();
          held.pop_back();
          EXPECT_THAT(refusal(ask(Ask::Judge{decision, {lease, Verdict::Left, std::nullopt}},
                                  as(who.id, decision))),
                      ::testing::HasSubstr("refused here"));
          run("DROP TRIGGER temp.refuse");
          every_layer_as_read_afresh(step);
          // The same layer's next verdict goes through, over the layer as it was.
          const std::size_t before = held.size();
          ask_next(who, decision, step);
          if (held.size() > before) answer_one(step, held.size() - 1);
          every_layer_as_read_afresh(step);
        } else {
          ask_next(elsewhere, "d2", step);
        }
        if (HasFailure()) return;
        if (below(2) == 0) every_layer_as_read_afresh(step);
      }
      // Every pair still out given back, so the next seed starts from the desks alone.
      while (!held.empty()) {
        const auto [lease, who, decision] = held.back();
        held.pop_back();
        (void)ask(Ask::GiveUp{decision, lease}, as(who.id, decision));
      }
    }
  }

  struct Held {
    std::string lease;
    Judge who;
    std::string decision;
  };

  std::mt19937_64 rng;
  std::vector<std::string> candidates;
  std::vector<Held> held;
  const std::vector<Judge> judges = {
      judge("j-text", {Sense::Text}),
      judge("j-text-2", {Sense::Text}, JudgeKind::Model, "Model"),
      judge("j-image", {Sense::Image}, JudgeKind::Person, "Viewer"),
      judge("j-both", {Sense::Text, Sense::Image}, JudgeKind::Person, "Both", 2),
  };
  const Judge elsewhere = judge("j-far", {Sense::Text});
};

TEST_F(Kept, RandomRunsAnswerAsTheStoreReadAfreshWould) { random_runs(judges, true); }

// Judges answering on threads of their own while the window records its answers on another:
// each verdict's cross-check and recorded expectation are those of the decision as it stood
// just before it, whenever the writes landed.
TEST_F(Kept, VerdictsBesideTheWindowsAnswersTellOfTheDecisionJustBeforeThem) {
  const struct {
    const char* what;
    std::string decision;
    std::vector<Judge> cast;
  } cases[] = {
      {"layers of their own", "d1", {judges[0], judges[2]}},
      {"the owner's layer, which is the decision's graph",
       "d2",
       {judge("j-all", {}, JudgeKind::Person, "All"),
        judge("j-all-2", {}, JudgeKind::Person, "All 2")}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& decision = c.decision;
    for (int k = 0; k < 40; ++k) add_candidate(decision, decision + "-x-" + std::to_string(k));
    for (const Judge& j : c.cast) {
      if (j.senses.empty()) {
        ASSERT_EQ(refusal(join(j, decision)), "(recorded)");
      }
    }
    std::vector<std::string> ids;
    {
      auto lock = store().lock();
      auto active = store::Candidates(**lock).active_candidate_ids(decision);
      ASSERT_TRUE(active);
      for (const auto& id : *active) ids.push_back(id.text());
    }
    ++round;
    // Each judge's cross-checks, in the order of its verdicts.
    std::vector<std::vector<bool>> crosschecks(c.cast.size());
    std::atomic<std::size_t> judging{c.cast.size()};
    {
      std::vector<std::jthread> threads;
      // The window answers for as long as the judges do.
      threads.emplace_back([&] {
        std::mt19937 pick(static_cast<unsigned>(round));
        for (int k = 0; k < 1000 && judging.load() > 0; ++k) {
          std::this_thread::yield();
          const std::size_t a = pick() % ids.size();
          const std::size_t b = (a + 1 + pick() % (ids.size() - 1)) % ids.size();
          command::RecordPreference answer;
          answer.event = kernel::EventId("ev-window-" + std::to_string(round) + "-" +
                                         std::to_string(k));
          answer.left = kernel::CandidateId(ids[std::min(a, b)]);
          answer.right = kernel::CandidateId(ids[std::max(a, b)]);
          answer.outcome = kernel::Outcome::preferred(answer.left);
          auto lock = store().lock();
          ASSERT_TRUE(lock);
          ASSERT_TRUE(command::commit(**lock, decision, answer));
        }
      });
      for (std::size_t j = 0; j < c.cast.size(); ++j)
        threads.emplace_back([&, j] {
          const Judge& who = c.cast[j];
          std::mt19937 pick(static_cast<unsigned>(round * 10 + j));
          for (int k = 0; k < 30; ++k) {
            const std::size_t a = pick() % ids.size();
            const std::size_t b = (a + 1 + pick() % (ids.size() - 1)) % ids.size();
            const std::string lease = hand(who, ids[a], ids[b], Purpose::Inform, decision);
            const Reply reply =
                ask(Ask::Judge{decision, {lease, pick() % 2 ? Verdict::Left : Verdict::Equal,
                                          std::nullopt}},
                    as(who.id, decision));
            ASSERT_TRUE(std::holds_alternative<Reply::Recorded>(reply.kind)) << refusal(reply);
            crosschecks[j].push_back(std::get<Reply::Recorded>(reply.kind).crosscheck);
          }
          --judging;
        });
    }

    // The decision replayed: every event after those before it.
    auto lock = store().lock();
    auto events = store::History(**lock).load_events(decision);
    ASSERT_TRUE(events);
    std::map<std::string, std::optional<std::string>> recorded;
    auto stmt = (**lock).connection().prepare(
        "SELECT id, inferred_expectation FROM preference_events WHERE decision_id = ?1");
    ASSERT_TRUE(stmt && stmt->bind(1, decision));
    while (stmt->step().value_or(false))
      recorded[stmt->text(0).value()] = stmt->optional_text(1).value_or(std::nullopt);
    std::vector<kernel::CandidateId> active;
    for (const auto& id : ids) active.emplace_back(id);
    std::vector<std::size_t> next(c.cast.size(), 0);
    std::size_t verdicts = 0;
    for (std::size_t e = 0; e < events->size(); ++e) {
      const kernel::PreferenceEvent& event = (*events)[e];
      if (!event.attribution) continue;
      const auto who = std::find_if(c.cast.begin(), c.cast.end(), [&](const Judge& j) {
        return j.identity == event.attribution->judge;
      });
      ASSERT_NE(who, c.cast.end()) << event.attribution->judge;
      ++verdicts;
      const std::span before(events->data(), e);
      const auto graph = kernel::PreferenceGraph::build_inner(active, before, {});
      ASSERT_TRUE(graph);
      const auto relation = graph->relation(event.left, event.right);
      std::optional<std::string> expected;
      if (relation && relation->is_inferred())
        expected = relation->code == kernel::Relation::GREATER
                       ? kernel::Outcome::preferred(event.left).to_json()
                   : relation->code == kernel::Relation::LESS
                       ? kernel::Outcome::preferred(event.right).to_json()
                       : kernel::Outcome::tie().to_json();
      EXPECT_EQ(recorded.at(event.id.text()), expected) << "event " << e;
      auto layers = comparators::compose::layer_graphs(active, before, {});
      ASSERT_TRUE(layers);
      // A layer nobody judged yet tells nothing of any pair.
      bool crosscheck = false;
      if (const auto layer = layers->find(comparators::compose::name_of(who->senses));
          layer != layers->end()) {
        const auto in_layer = layer->second.graph.relation(event.left, event.right);
        crosscheck = !in_layer || in_layer->code != kernel::Relation::UNKNOWN;
      }
      const std::size_t j = static_cast<std::size_t>(who - c.cast.begin());
      ASSERT_LT(next[j], crosschecks[j].size());
      EXPECT_EQ(crosschecks[j][next[j]++], crosscheck) << "event " << e;
    }
    EXPECT_EQ(verdicts, 30 * c.cast.size());
  }
}

// Judges of one layer alone: its graph is the decision's, and the verdicts' expectations
// are read from it.
TEST_F(Kept, OneLayerRunsRecordTheExpectationsOfTheDecisionsGraph) {
  random_runs({judges[0], judges[1]}, false);
}

}  // namespace
}  // namespace parimonde::desktop::hosting::testing

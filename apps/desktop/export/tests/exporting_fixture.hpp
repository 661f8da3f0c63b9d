// Shared by the export tests: the guarded workspace with helpers that record judgements
// (any source, judge and blind flag) through the command log, store their provenance and
// notes, and read a decision back as the export pipeline does: its candidates, current
// graph, ranking and decision record.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/guarded_workspace.hpp"
#include "apps/desktop/export/record.hpp"
#include "command/command.hpp"
#include "kernel/ranking.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/provenance.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::exporting::testing {

// `bytes` held against the golden file `name`; PARIMONDE_WRITE_GOLDEN=1 rewrites it instead.
inline void against_golden(const std::string& name, const std::string& bytes) {
  const std::string path = std::string(PARIMONDE_GOLDEN_DIR) + "/" + name;
  if (const char* write = std::getenv("PARIMONDE_WRITE_GOLDEN");
      write && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes, golden) << name;
}

class Exporting : public decisions::testing::GuardedWorkspace {
 protected:
  // One judgement: `winner` preferred, or a tie; a named judge attributes it.
  void judge(const std::string& decision, const std::string& event, const std::string& left,
             const std::string& right, const std::optional<std::string>& winner,
             kernel::Source source = kernel::Source::USER, const std::string& judge = "",
             bool blind = false) {
    command::RecordPreference c;
    c.event = kernel::EventId(event);
    c.left = kernel::CandidateId(left);
    c.right = kernel::CandidateId(right);
    c.outcome =
        winner ? kernel::Outcome::preferred(kernel::CandidateId(*winner)) : kernel::Outcome::tie();
    c.source = source;
    c.blind = blind;
    if (!judge.empty()) c.judged_by = kernel::Attribution{judge, 1, {"text"}};
    commit(decision, c);
  }
  // The judgement's provenance: the sides as viewed, the files opened in place, what a
  // model judge pulled, and the candidate shown on side A.
  void provenance(const std::string& event, std::vector<store::model::SideViewing> sides,
                  std::vector<store::model::OpenedInPlace> in_place = {},
                  std::optional<support::json::Value> consumed = std::nullopt,
                  std::optional<std::string> position_a = std::nullopt) {
    store::model::JudgementProvenance p;
    if (position_a) p.position_a = kernel::CandidateId(*position_a);
    p.sides = std::move(sides);
    p.in_place = std::move(in_place);
    p.consumed_evidence = std::move(consumed);
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE(store::Provenance(**lock).record_judgement_provenance(event, p));
  }
  // A comparison note on the pair, as given, by `author` (empty: the owner).
  void note(const std::string& decision, const std::string& id, const std::string& left,
            const std::string& right, const std::string& text, const std::string& author,
            std::int64_t created) {
    store::model::Annotation a;
    a.id = id;
    a.subject.value =
        store::model::ComparisonSubject{kernel::CandidateId(left), kernel::CandidateId(right), 1};
    a.note = text;
    a.author = author;
    a.created = created;
    commit(decision, command::Annotate{a});
  }

  // `writers` threads each make `steps` random changes to the decision's judgements of
  // `candidates` (an answer with its provenance, a note on a pair, an answer withdrawn), as a window and hosted judges make them; `state` runs in the same hold of
  // the lock as each change, and once before any, so it sees every state the decision takes.
  // Between its changes a writer waits, a second at most, for the reader to begin again:
  // the lock's next holder is most often the thread that just let go of it.
  void write_beside(const std::string& decision, const std::vector<std::string>& candidates,
                    int writers, int steps, const std::atomic<int>& reads,
                    const std::function<void(store::Store&)>& state) {
    {
      auto lock = store().lock();
      ASSERT_TRUE(lock);
      state(**lock);
    }
    std::vector<std::jthread> threads;
    for (int w = 0; w < writers; ++w)
      threads.emplace_back([&, w] {
        std::mt19937 rng(static_cast<unsigned>(w) + 7);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        std::vector<std::string> mine;
        int seen = reads.load();
        for (int k = 0; k < steps; ++k) {
          for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
               reads.load() == seen && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
          seen = reads.load();
          const std::size_t a = pick(candidates.size());
          const std::size_t b = (a + 1 + pick(candidates.size() - 1)) % candidates.size();
          const std::string& left = candidates[a];
          const std::string& right = candidates[b];
          const std::string id = "w" + std::to_string(w) + "-" + std::to_string(k);
          auto lock = store().lock();
          ASSERT_TRUE(lock);
          store::Store& s = **lock;
          const std::size_t kind = pick(6);
          if (kind == 0 && !mine.empty()) {
            const std::size_t at = pick(mine.size());
            ASSERT_TRUE(command::commit(s, decision,
                                        command::RetireEvent{kernel::EventId(mine[at]),
                                                             store::RetirementReason::UserWithdrawn}));
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
          } else if (kind == 1) {
            store::model::Annotation a;
            a.id = "note-" + id;
            a.subject.value = store::model::ComparisonSubject{kernel::CandidateId(left),
                                                              kernel::CandidateId(right), 1};
            a.note = "on " + id;
            a.created = k;
            ASSERT_TRUE(command::commit(s, decision, command::Annotate{a}));
          } else {
            command::RecordPreference c;
            c.event = kernel::EventId("ev-" + id);
            c.left = kernel::CandidateId(left);
            c.right = kernel::CandidateId(right);
            c.outcome = kind == 2 ? kernel::Outcome::tie()
                                  : kernel::Outcome::preferred(kernel::CandidateId(left));
            c.source = kind == 3 ? kernel::Source::AI_SUGGESTED : kernel::Source::USER;
            if (kind == 3) c.judged_by = kernel::Attribution{"model " + std::to_string(w), 1, {}};
            ASSERT_TRUE(command::commit(s, decision, c));
            store::model::JudgementProvenance p;
            p.position_a = k % 2 ? c.left : c.right;
            p.sides = {{"A", *p.position_a, kind == 4 ? 0.25 : 1.0, {}}};
            ASSERT_TRUE(store::Provenance(s).record_judgement_provenance(c.event.view(), p));
            mine.push_back(c.event.text());
          }
          state(s);
        }
      });
  }

  // A decision read as the export pipeline reads it.
  struct Read {
    std::vector<store::Candidate> candidates;
    kernel::Ranking ranking;
    parimonde::exporting::DecisionRecord record;
  };
  Read read(const std::string& decision) {
    auto lock = store().lock();
    EXPECT_TRUE(lock);
    store::Store& s = **lock;
    Read out;
    auto candidates = store::Candidates(s).list_candidates(decision);
    EXPECT_TRUE(candidates);
    auto graph = store::History(s).current_graph(decision);
    EXPECT_TRUE(graph) << graph.error().message();
    if (!candidates || !graph) return out;
    out.candidates = std::move(*candidates);
    out.ranking = kernel::rank(*graph, kernel::RankingGoal::rank_all());
    auto record = decision_record(s, decision, *graph, out.ranking.status,
                                  out.ranking.stats.inferred_relations, out.candidates);
    EXPECT_TRUE(record) << record.error().message();
    if (record) out.record = std::move(*record);
    return out;
  }
};

}  // namespace parimonde::desktop::exporting::testing

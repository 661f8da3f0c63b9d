// The answers read for the view (remembered by the connection between readings) set
// against the three plain readings of the decision view (the current graph, the
// cross-check summary, the side-A tally), on
// generated decisions whose rows hold what the program writes and what it never would:
// unreadable outcomes, sources, attributions, expectations, reasons and provenance,
// events naming candidates that are archived or gone, events with and without a context,
// retirements filed under another decision, answers at the same time, and the decisions' events
// interleaved.
#include "store/answers.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "store/history.hpp"
#include "store/model/judgement_provenance.hpp"
#include "store/provenance.hpp"
#include "store/sqlite.hpp"
#include "store/summaries.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

class Answers : public testing::Workspace {
 protected:
  std::mt19937_64 rng_{20261226};

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  // True once in `n` draws.
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <class T>
  const T& any(const std::vector<T>& from) {
    return from[below(from.size())];
  }

  std::string outcome(const std::string& left, const std::string& right) {
    if (one_in(120)) return R"({"kind":"won"})";
    if (one_in(150)) return R"({"kind":"preferred","candidate":"cand-elsewhere"})";
    switch (below(4)) {
      case 0:
        return R"({"kind":"preferred","candidate":")" + left + "\"}";
      case 1:
        return R"({"kind":"preferred", "candidate":")" + right + "\"}";  // not the written form
      case 2:
        return R"({"kind":"tie"})";
      default:
        return R"({"kind":"skip"})";
    }
  }

  std::string payload(const std::string& left, const std::string& right) {
    model::JudgementProvenance written;
    written.position_a = kernel::CandidateId(one_in(2) ? left : right);
    written.sides.push_back({"A", *written.position_a, 0.5, {}});
    const std::vector<std::string> payloads = {
        model::json_text(written),
        R"({"position_a":")" + left + "\"}",
        R"({"sides":[],"position_a":")" + right + "\"}",
        R"({"position_a":"cand-not-shown"})",
        R"({"position_a":null})",
        "{}",
        "{not json",
        R"({"position_a":")" + left + R"(","sides":{}})",
        R"({"position_a":")" + left + R"(","position_a":")" + right + "\"}",
    };
    return any(payloads);
  }

  // A decision of a few candidates, some archived, and its answers; `others` are decisions
  // whose events and retirements are mixed in.
  void generate(const std::string& decision, const std::vector<std::string>& others) {
    add_decision(decision);
    std::vector<std::string> ids;
    const std::size_t n = 2 + below(7);
    for (std::size_t k = 0; k < n; ++k) {
      ids.push_back(fmt::format("{}-cand-{}", decision, k));
      add_candidate(decision, ids.back());
      if (one_in(5)) run("UPDATE candidates SET archived = 1 WHERE id = ?1", ids.back());
    }
    ids.push_back("cand-gone");
    const std::vector<std::string> sources = {"USER", "USER", "JUDGED_IN_PLACE", "IMPORTED"};
    const std::vector<std::string> reasons = {"CONTEXT_CHANGED", "INVALIDATED_BY_MERGE",
                                              "USER_WITHDRAWN", "UNDONE"};
    const std::size_t events = below(40);
    for (std::size_t k = 0; k < events; ++k) {
      const std::string& owner = one_in(8) ? any(others) : decision;
      const std::string id = fmt::format("ev-{:04x}-{}-{}", rng_() & 0xffff, decision, k);
      const std::string& left = any(ids);
      const std::string& right = one_in(200) ? left : any(ids);
      std::string source = any(sources);
      if (one_in(200)) source = "INFERRED";
      if (one_in(200)) source = "MAYBE";
      std::optional<std::string> judged_by;
      if (one_in(4))
        judged_by = fmt::format(R"({{"judge":"judge-{}","criterion_version":1}})", below(2));
      if (one_in(250)) judged_by = "null";
      std::optional<std::string> context;
      if (one_in(3)) {
        context = fmt::format("ctx-{}-{}", decision, k);
        run("INSERT INTO context_snapshots (id, decision_id, payload_json, created_at) "
            "VALUES (?1, ?2, '{}', 1)",
            *context, owner);
      }
      std::optional<std::string> expectation;
      if (one_in(2)) expectation = one_in(60) ? R"({"kind":"preferred"})" : outcome(left, right);
      run("INSERT INTO preference_events (id, decision_id, left_candidate_id, "
          "right_candidate_id, outcome_json, source, blind, created_at, inferred_expectation, "
          "judged_by, context_snapshot_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
          id, owner, left, right, outcome(left, right), source, std::int64_t(below(2)),
          std::int64_t(below(4)), expectation, judged_by, context);
      if (one_in(2)) {
        run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
            "VALUES (?1, ?2, 1)",
            id, payload(left, right));
      }
      if (one_in(5)) {
        const std::string reason = one_in(10) ? "NOT_A_REASON" : any(reasons);
        run("INSERT INTO retired_events (event_id, decision_id, reason, retired_at) "
            "VALUES (?1, ?2, ?3, 1)",
            id, one_in(6) ? any(others) : owner, reason);
      }
    }
  }
};

// What a decision's reading must be: the three plain readings. Says what it met.
struct Met {
  bool failed_graph = false;
  bool failed_checks = false;
  bool tallied = false;
};

Met expect_plain(Store& store, const std::string& decision) {
  Met met;
  auto graph = History(store).current_graph(decision);
  auto checks = Summaries(store).crosscheck_summary(decision);
  auto counts = Summaries(store).counterbalancing_summary(decision);
  EXPECT_TRUE(counts) << counts.error().message();
  if (!counts) return met;
  auto read = store::Answers(store).read(decision);
  auto kept = store::Answers(store).graph(decision);
  // An event that does not read fails the reading; one the kernel refuses, the graph taken.
  const auto taken = read ? std::move(read->graph).take()
                          : decltype(std::move(read->graph).take())(std::unexpected(read.error()));
  if (!graph) {
    met.failed_graph = true;
    EXPECT_FALSE(taken);
    EXPECT_FALSE(kept);
    if (!taken) {
      EXPECT_EQ(taken.error(), graph.error()) << graph.error().message();
    }
    if (!kept) {
      EXPECT_EQ(kept.error(), graph.error());
    }
    return met;
  }
  EXPECT_TRUE(taken) << taken.error().message();
  EXPECT_TRUE(kept) << kept.error().message();
  if (!read || !taken || !kept) return met;
  EXPECT_TRUE(**taken == *graph);
  EXPECT_TRUE(**kept == *graph);
  EXPECT_EQ(read->crosschecks, checks);
  EXPECT_EQ(read->counterbalancing, *counts);
  met.failed_checks = !checks;
  met.tallied = counts->counterbalanced > 0;
  return met;
}

TEST_F(Answers, OneWalkAnswersWhatTheThreeReadingsAnswer) {
  const std::vector<std::string> others = {"dec-other-1", "dec-other-2"};
  for (const std::string& other : others) add_decision(other);
  std::size_t failed_graphs = 0, failed_checks = 0, tallied = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string decision = fmt::format("dec-{}", round);
    generate(decision, others);
    for (const std::string& d : {decision, others[round % 2]}) {
      SCOPED_TRACE(d + " after round " + std::to_string(round));
      const Met met = expect_plain(store(), d);
      failed_graphs += met.failed_graph;
      failed_checks += met.failed_checks;
      tallied += met.tallied;
    }
  }
  // The generator reaches every kind of answer.
  EXPECT_GT(failed_graphs, 10u);
  EXPECT_GT(failed_checks, 10u);
  EXPECT_GT(tallied, 100u);
}

// Thousands of answers that read, half with provenance (some of it unreadable) and some
// withdrawn: the provenance texts are parsed on threads.
TEST_F(Answers, ADecisionOfThousandsOfAnswersReadsAsThePlainReadings) {
  const std::string decision = "dec-large";
  add_decision(decision);
  std::vector<std::string> ids;
  for (int k = 0; k < 40; ++k) {
    ids.push_back(fmt::format("cand-{:02}", k));
    add_candidate(decision, ids.back());
  }
  for (int k = 0; k < 3000; ++k) {
    const std::string& left = any(ids);
    std::string right = any(ids);
    if (right == left) right = ids[(&left - ids.data() + 1) % ids.size()];
    kernel::PreferenceEvent e;
    e.id = kernel::EventId(fmt::format("ev-{:05}", k));
    e.left = kernel::CandidateId(left);
    e.right = kernel::CandidateId(right);
    e.outcome = one_in(4) ? kernel::Outcome::tie() : kernel::Outcome::preferred(e.left);
    ASSERT_TRUE(History(store()).record_preference(decision, e, std::nullopt));
    if (one_in(2)) {
      run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
          "VALUES (?1, ?2, 1)",
          e.id.text(), payload(left, right));
    }
    if (one_in(10))
      ASSERT_TRUE(
          History(store()).retire_event(e.id.view(), decision, RetirementReason::UserWithdrawn));
  }
  const Met met = expect_plain(store(), decision);
  EXPECT_FALSE(met.failed_graph);
  EXPECT_TRUE(met.tallied);
}

// A first reading of many rows is shared among connections beside the store's, each reading
// a stretch of seqs; it answers what one walk answers. The decision's rows are dense in
// one half of the table and sparse among another decision's in the other, rows that do not
// read lie far apart (the first in recording order is the answer), and inside an open
// transaction the reading sees the transaction's own rows.
TEST_F(Answers, AReadingOfManyRowsSharedAmongConnectionsIsOneWalk) {
  struct Case {
    const char* name;
    std::vector<int> unreadable;  // the decision's rows, counted from 0, that do not read
    bool in_transaction;
  };
  const std::vector<Case> cases = {
      {"every row reads", {}, false},
      {"one row late does not read", {8500}, false},
      {"rows far apart do not read", {900, 4200, 8800}, false},
      {"rows in the last stretches do not read", {7000, 8900}, false},
      {"a transaction is open", {6100}, true},
  };
  add_decision("dec-beside");
  add_candidate("dec-beside", "beside-cand");
  add_candidate("dec-beside", "beside-other");
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& test = cases[c];
    SCOPED_TRACE(test.name);
    const std::string decision = fmt::format("dec-shared-{}", c);
    add_decision(decision);
    std::vector<std::string> ids;
    for (int k = 0; k < 40; ++k) {
      ids.push_back(fmt::format("{}-cand-{:02}", decision, k));
      add_candidate(decision, ids.back());
    }
    auto tx = sqlite::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    constexpr int kRows = 9000;
    for (int k = 0, beside = 0; k < kRows; ++k) {
      // In the second half, three of another decision's rows before each of this one's.
      for (int b = 0; k >= kRows / 2 && b < 3; ++b, ++beside) {
        run("INSERT INTO preference_events (id, decision_id, left_candidate_id, "
            "right_candidate_id, outcome_json, source, blind, created_at) VALUES (?1, "
            "'dec-beside', 'beside-cand', 'beside-other', '{\"kind\":\"tie\"}', 'USER', 0, 1)",
            fmt::format("ev-beside-{}-{}", c, beside));
      }
      const std::string id = fmt::format("ev-{}-{:05}", c, k);
      const std::string& left = any(ids);
      const std::string& right = ids[(&left - ids.data() + 1 + below(39)) % ids.size()];
      // Each row that does not read fails in its own way, so the answer tells which came first.
      const auto bad = std::find(test.unreadable.begin(), test.unreadable.end(), k);
      const std::size_t way = bad == test.unreadable.end()
                                  ? 0
                                  : 1 + static_cast<std::size_t>(bad - test.unreadable.begin()) % 3;
      std::optional<std::string> expectation;
      if (one_in(5)) expectation = outcome(left, right);
      run("INSERT INTO preference_events (id, decision_id, left_candidate_id, "
          "right_candidate_id, outcome_json, source, blind, created_at, inferred_expectation) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)",
          id, decision, left, right,
          way == 1   ? std::string(R"({"kind":"won"})")
          : way == 2 ? std::string("{not json")
                     : fmt::format(R"({{"kind":"preferred","candidate":"{}"}})", left),
          way == 3 ? "MAYBE" : "USER", std::int64_t(below(4)), expectation);
      if (one_in(3)) {
        run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
            "VALUES (?1, ?2, 1)",
            id, payload(left, right));
      }
      if (one_in(10)) {
        run("INSERT INTO retired_events (event_id, decision_id, reason, retired_at) "
            "VALUES (?1, ?2, ?3, 1)",
            id, decision, one_in(2) ? "UNDONE" : "USER_WITHDRAWN");
      }
    }
    if (!test.in_transaction) {
      ASSERT_TRUE(tx->commit());
    }
    const Met met = expect_plain(store(), decision);
    EXPECT_EQ(met.failed_graph, !test.unreadable.empty());
    expect_plain(store(), "dec-beside");
    if (test.in_transaction) tx->rollback();
    if (HasFailure()) return;
  }
}

// The answers a connection remembers between readings, after every kind of write the
// program makes and some it never would: answers with and without provenance (some
// written later, some in runs between two readings), retirements for each reason, replaced and
// reinstated (undo and redo), candidates archived and back (one by one and two at once), writes
// rolled back (some read inside their transaction first), writes committed by a second connection,
// and the decision deleted and made again under the same id.
TEST_F(Answers, RememberedAnswersStayWhatThePlainReadingsGiveAfterEveryWrite) {
  const std::string path = sqlite3_db_filename(conn().handle(), "main");
  auto second = Store::open(path);
  ASSERT_TRUE(second) << second.error().message();
  const std::vector<std::string> decisions = {"dec-a", "dec-b"};
  std::vector<std::string> ids;
  auto populate = [&](const std::string& decision) {
    add_decision(decision);
    for (int k = 0; k < 12; ++k) add_candidate(decision, fmt::format("{}-cand-{:02}", decision, k));
  };
  for (const std::string& d : decisions) populate(d);
  std::vector<std::pair<std::string, std::string>> events;  // (id, decision)
  const std::vector<RetirementReason> reasons = {
      RetirementReason::Undone, RetirementReason::UserWithdrawn, RetirementReason::ContextChanged};
  std::size_t serial = 0, retired_reads = 0;
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string& decision = any(decisions);
    const std::string left = fmt::format("{}-cand-{:02}", decision, below(12));
    std::string right = fmt::format("{}-cand-{:02}", decision, below(12));
    if (right == left) right = fmt::format("{}-cand-{:02}", decision, 12 + below(1));
    auto record = [&](Store& s, bool with_provenance) {
      kernel::PreferenceEvent e;
      e.id = kernel::EventId(fmt::format("ev-{:05}", serial++));
      e.left = kernel::CandidateId(left);
      e.right = kernel::CandidateId(right);
      e.outcome = one_in(4) ? kernel::Outcome::tie() : kernel::Outcome::preferred(e.left);
      std::optional<kernel::Outcome> expectation;
      if (one_in(3)) expectation = one_in(2) ? kernel::Outcome::preferred(e.right) : e.outcome;
      ASSERT_TRUE(History(s).record_preference(decision, e, expectation));
      events.emplace_back(e.id.text(), decision);
      if (with_provenance) {
        model::JudgementProvenance p;
        p.position_a = one_in(2) ? e.left : e.right;
        ASSERT_TRUE(Provenance(s).record_judgement_provenance(e.id.view(), p));
      }
    };
    const std::size_t what = below(20);
    if (what < 7 || events.empty()) {
      // Now and then a run of answers before the next reading, past what it grows by.
      for (std::size_t n = one_in(10) ? 2 + below(8) : 1; n > 0; --n) record(store(), one_in(2));
    } else if (what < 10) {
      const auto& [event, owner] = any(events);
      // Mostly its own decision, now and then another one's.
      ASSERT_TRUE(
          History(store()).retire_event(event, one_in(10) ? any(decisions) : owner, any(reasons)));
    } else if (what < 13) {
      ASSERT_TRUE(History(store()).reinstate_event(any(events).first));
    } else if (what == 13) {
      // Provenance for an answer read long ago.
      model::JudgementProvenance p;
      p.position_a = kernel::CandidateId(left);
      ASSERT_TRUE(Provenance(store()).record_judgement_provenance(any(events).first, p));
    } else if (what == 14) {
      run("UPDATE candidates SET archived = 1 - archived WHERE id = ?1", left);
    } else if (what == 19) {
      // Two at once: one archived, one back, as many active as before.
      run("UPDATE candidates SET archived = 1 - archived WHERE id IN (?1, ?2)", left, right);
    } else if (what == 15) {
      // A transaction that writes, may be read inside, and is rolled back.
      auto tx = sqlite::Transaction::begin(conn());
      ASSERT_TRUE(tx);
      const std::size_t before = events.size();
      record(store(), one_in(2));
      if (events.size() > 1) {
        ASSERT_TRUE(History(store()).retire_event(events[below(events.size())].first,
                                                  events[0].second, RetirementReason::Undone));
      }
      if (one_in(2)) expect_plain(store(), decision);
      tx->rollback();
      events.resize(before);
    } else if (what == 16) {
      record(*second, one_in(2));
    } else if (what == 17 && !events.empty()) {
      ASSERT_TRUE(History(*second).retire_event(any(events).first, decision, any(reasons)));
    } else if (what == 18 && one_in(8)) {
      // The decision ends and a new one takes its id.
      run("DELETE FROM retired_events WHERE event_id IN "
          "(SELECT id FROM preference_events WHERE decision_id = ?1)",
          decision);
      run("DELETE FROM decisions WHERE id = ?1", decision);
      std::erase_if(events, [&](const auto& e) { return e.second == decision; });
      populate(decision);
    }
    for (const std::string& d : decisions) expect_plain(store(), d);
    retired_reads += count("SELECT COUNT(*) FROM retired_events") > 0;
    if (HasFailure()) return;
  }
  EXPECT_GT(retired_reads, 500u);
}

// A graph taken after the reading holds exactly what the reading walked, whatever was
// recorded since and in whatever order the readings are taken or dropped: single answers,
// runs past what a graph grows by, withdrawals and their undoing (which start the walk
// again), and an answer the kernel refuses until it is withdrawn.
TEST_F(Answers, EachReadingTakesTheGraphOfWhatItWalkedInAnyOrder) {
  const std::string decision = "dec-order";
  add_decision(decision);
  for (int k = 0; k < 30; ++k) add_candidate(decision, fmt::format("cand-{:02}", k));
  struct Held {
    std::optional<AnswerReading> reading;
    Result<kernel::PreferenceGraph> plain;
  };
  std::vector<Held> held;
  std::vector<std::string> events;
  std::size_t taken = 0, refused = 0;
  auto take_one = [&](std::size_t at) {
    Held h = std::move(held[at]);
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
    if (one_in(4)) return;  // dropped untaken
    auto graph = std::move(h.reading->graph).take();
    ASSERT_EQ(graph.has_value(), h.plain.has_value());
    if (graph) {
      EXPECT_TRUE(**graph == *h.plain);
    } else {
      EXPECT_EQ(graph.error(), h.plain.error());
      ++refused;
    }
    ++taken;
  };
  for (int step = 0; step < 200; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::size_t what = below(10);
    if (what < 6 || events.empty()) {
      for (std::size_t n = one_in(5) ? 2 + below(8) : 1; n > 0; --n) {
        kernel::PreferenceEvent e;
        e.id = kernel::EventId(fmt::format("ev-{:04}", events.size()));
        const std::size_t left = below(30);
        e.left = kernel::CandidateId(fmt::format("cand-{:02}", left));
        e.right = kernel::CandidateId(fmt::format("cand-{:02}", (left + 1 + below(29)) % 30));
        e.outcome = one_in(5) ? kernel::Outcome::tie() : kernel::Outcome::preferred(e.left);
        ASSERT_TRUE(History(store()).record_preference(decision, e, std::nullopt));
        events.push_back(e.id.text());
      }
    } else if (what == 6) {
      ASSERT_TRUE(History(store()).retire_event(any(events), decision, RetirementReason::Undone));
    } else if (what == 7) {
      ASSERT_TRUE(History(store()).reinstate_event(any(events)));
    } else if (what == 8 && step % 50 == 8) {
      // Recorded as inferred, which the kernel refuses while it stands.
      events.push_back(fmt::format("ev-{:04}", events.size()));
      run("INSERT INTO preference_events (id, decision_id, left_candidate_id, "
          "right_candidate_id, outcome_json, source, blind, created_at) "
          "VALUES (?1, ?2, 'cand-00', 'cand-01', '{\"kind\":\"tie\"}', 'INFERRED', 0, 1)",
          events.back(), decision);
    }
    auto reading = store::Answers(store()).read(decision);
    ASSERT_TRUE(reading) << reading.error().message();
    held.push_back({std::move(*reading), History(store()).current_graph(decision)});
    while (!held.empty() && one_in(3)) take_one(below(held.size()));
    if (HasFailure()) return;
  }
  while (!held.empty()) take_one(below(held.size()));
  EXPECT_GT(taken, 100u);
  EXPECT_GT(refused, 0u);
}

// Answers recorded on threads while others read views and take their graphs outside the
// lock around the connection: every graph is the plain one of the answers stored when it
// was read, so none is lost or counted twice, and the graph a recording reads under the
// lock is the plain one too.
TEST_F(Answers, ViewsOnThreadsBesideWritersGetTheirOwnAnswers) {
  const std::string decision = "dec-threads";
  add_decision(decision);
  constexpr int kCandidates = 120;
  for (int k = 0; k < kCandidates; ++k) add_candidate(decision, fmt::format("cand-{:03}", k));
  std::mutex lock;  // the program's one lock around the store
  std::atomic<int> serial{0};
  std::atomic<int> views{0};
  auto writer = [&](std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> mine;
    for (int k = 0; k < 60; ++k) {
      std::lock_guard held(lock);
      if (!mine.empty() && rng() % 8 == 0) {
        const std::string& e = mine[rng() % mine.size()];
        EXPECT_TRUE(rng() % 2 ? History(store()).retire_event(e, decision, RetirementReason::Undone)
                              : History(store()).reinstate_event(e));
        continue;
      }
      kernel::PreferenceEvent e;
      e.id = kernel::EventId(fmt::format("ev-{:05}", serial++));
      const auto left = rng() % kCandidates;
      e.left = kernel::CandidateId(fmt::format("cand-{:03}", left));
      e.right = kernel::CandidateId(
          fmt::format("cand-{:03}", (left + 1 + rng() % (kCandidates - 1)) % kCandidates));
      e.outcome = kernel::Outcome::preferred(rng() % 2 ? e.left : e.right);
      auto kept = store::Answers(store()).graph(decision);
      auto plain = History(store()).current_graph(decision);
      EXPECT_TRUE(kept && plain && **kept == *plain);
      EXPECT_TRUE(History(store()).record_preference(decision, e, std::nullopt));
      mine.push_back(e.id.text());
    }
  };
  auto viewer = [&](std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::pair<AnswerReading, kernel::PreferenceGraph>> held;
    for (int k = 0; k < 60; ++k) {
      {
        std::lock_guard locked(lock);
        auto reading = store::Answers(store()).read(decision);
        auto plain = History(store()).current_graph(decision);
        EXPECT_TRUE(reading && plain);
        if (!reading || !plain) return;
        held.emplace_back(std::move(*reading), std::move(*plain));
      }
      // Now and then two are held and the later one is taken first.
      while (!held.empty() && (held.size() > 1 || rng() % 3 != 0)) {
        auto [reading, plain] = std::move(held.back());
        held.pop_back();
        auto graph = std::move(reading.graph).take();
        EXPECT_TRUE(graph && **graph == plain);
        ++views;
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::uint64_t k = 0; k < 3; ++k) threads.emplace_back(writer, 100 + k);
  for (std::uint64_t k = 0; k < 3; ++k) threads.emplace_back(viewer, 200 + k);
  for (std::thread& t : threads) t.join();
  EXPECT_GE(views.load(), 150);
  auto reading = store::Answers(store()).read(decision);
  ASSERT_TRUE(reading);
  auto graph = std::move(reading->graph).take();
  auto plain = History(store()).current_graph(decision);
  ASSERT_TRUE(graph && plain);
  EXPECT_TRUE(**graph == *plain);
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), serial.load());
}

}  // namespace
}  // namespace parimonde::store

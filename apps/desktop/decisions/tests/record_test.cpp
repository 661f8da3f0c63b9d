// Recording an answer: the pair's pending opens within five minutes, the provenance and its
// evidence snapshot byte for byte, the command logged, and refusals that leave nothing.
#include "apps/desktop/decisions/record.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/judging_fixture.hpp"
#include "kernel/graph.hpp"
#include "store/attributes.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/model/provenance.hpp"
#include "store/sqlite.hpp"

namespace parimonde::desktop::decisions {
namespace {

// The fixed time in milliseconds from which the opens are offset: 1000000000 - 299000 gives the
// 999701000 expected as "opened_at".
constexpr std::int64_t kNow = 1000000000;

// Extends the judged decision with five pending opens placed around the five-minute limit and
// helpers that insert evidence rows directly. Tests record a choice at the fixed time, then read
// back the provenance payload and the opens that remain.
class Record : public testing::Judging {
 protected:
  void SetUp() override {
    // Has to run first: it opens the store and adds dec-1 and the candidates that the opens refer
    // to.
    Judging::SetUp();
    open("open-1", "c-a", "m-a1", kNow - 299000);  // 4:59 old: recorded
    open("open-2", "c-a", "m-a1", kNow - 360000);  // 6:00 old: deleted, unrecorded
    open("open-3", "c-c", "m-c1", kNow - 1000);    // a third candidate's: kept
    open("open-5", "c-b", "m-b1", kNow - 299000);  // same time as open-1: after it by id
    open("open-4", "c-b", "m-b1", kNow + 5000);    // the clock moved back: no duration
  }

  void open(const std::string& id, const std::string& candidate, const std::string& media,
            std::int64_t at) {
    run("INSERT INTO pending_opens (id, decision_id, candidate_id, media_id, opened_at) "
        "VALUES (?1, 'dec-1', ?2, ?3, ?4)",
        id, candidate, media, at);
  }

  // Inserts one block of a document and gives it to a candidate through a separate owner row. The
  // position comes back in the evidence as the index in "source_text[1]". Without provenance the
  // JSON column is NULL.
  void block(const std::string& id, const std::string& candidate, int position, int first, int last,
             const std::optional<store::model::Provenance>& provenance) {
    std::optional<std::string> json;
    if (provenance) json = store::model::json_text(*provenance);
    run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, "
        "line_end, text, provenance_json, read_at) VALUES (?1, 'dec-1', 'report.pdf', ?2, ?3, "
        "?4, 'words', ?5, 1)",
        id, position, first, last, json);
    run("INSERT INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
        "VALUES (?1, ?2, 'READER', 1)",
        id, candidate);
  }

  Result<DecisionView> record(const Choice& choice) {
    return record_choice(store(), choice, [] { return kNow; });
  }

  std::string payload() {
    // With one judgement recorded this is exactly that row's JSON; several rows would be joined by
    // commas.
    return text("SELECT group_concat(payload_json) FROM judgement_provenance");
  }
  std::string opens_left() {
    return text(
        "SELECT COALESCE(group_concat(id, ' '), '') FROM "
        "(SELECT id FROM pending_opens ORDER BY id)");
  }
};

// An empty winner means a tie.
Choice choice(std::string left, std::string right, std::optional<std::string> winner) {
  Choice c;
  c.decision = "dec-1";
  c.left = std::move(left);
  c.right = std::move(right);
  c.winner = std::move(winner);
  return c;
}

TEST_F(Record, KeepsTheRecentOpensAndTheEvidenceOfEachSide) {
  store::model::AttributeValue area;
  area.value = store::model::AttrValue::text("54 m2");
  area.source = store::model::ValueSource::Extracted;
  area.provenance = store::model::Provenance{"/home/ann/flats/a.pdf", {}, 3, {}, {}, 0.9f, {}};
  store::model::AttributeValue price = area;
  // The three attributes differ in what the snapshot keeps. "area" is extracted with provenance
  // and appears; "price" has the same provenance but is overridden below and drops out; "view" has
  // no provenance and drops out too.
  price.source_ref = "p. 3";
  store::model::AttributeValue plain;
  plain.value = store::model::AttrValue::text("south");
  store::Attributes attributes(workspace());
  ASSERT_TRUE(attributes.set_attribute("c-a", "area", area));
  ASSERT_TRUE(attributes.set_attribute("c-a", "price", price));
  ASSERT_TRUE(attributes.override_attribute("c-a", "price", store::model::AttrValue::text("1")));
  ASSERT_TRUE(attributes.set_attribute("c-a", "view", plain));
  // A block without provenance gives no evidence, so the right side's fields begin at
  // source_text[1].
  block("b-0", "c-b", 0, 1, 2, std::nullopt);
  block("b-1", "c-b", 1, 7, 9,
        store::model::Provenance{"/docs/report.pdf", {}, {}, {}, {}, {}, {}});
  // One line is written "report.pdf:12", a span "report.pdf:7-9". The page is added to the locator
  // only where the provenance has one, as here with page 2.
  block("b-2", "c-b", 2, 12, 12,
        store::model::Provenance{"/docs/report.pdf", {}, 2, {}, {}, {}, {}});

  Choice c = choice("c-a", "c-b", "c-a");
  c.blind = true;
  // The shown position is independent of the pair's order: c-b stands at A while it is the
  // choice's right. The payload keeps both, as "position" in the sides and as "side" in the
  // snapshot.
  c.position_a = "c-b";
  c.sides = {{"A",
              kernel::CandidateId("c-b"),
              0.5,
              {{store::model::MediaId("m-b1"), store::model::MediaKind::Image, 0.5, true}}},
             {"B", kernel::CandidateId("c-a"), 0, {}}};
  auto view = record(c);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->ranking->stats.direct_relations, 1u);

  // The opens are listed by time and then by id: open-1, open-5, open-4. The last was opened 5000
  // ms after the fixed time, so its duration is 0 and not negative. Paths are cut to the file
  // name, and the confidence 0.9f shows its float value widened to double, 0.8999999761581421.
  EXPECT_EQ(
      payload(),
      R"({"position_a":"c-b","sides":[{"position":"A","candidate":"c-b","coverage":0.5,)"
      R"("items":[{"media":"m-b1","kind":"IMAGE","coverage":0.5,"seen":true}]},)"
      R"({"position":"B","candidate":"c-a","coverage":0.0,"items":[]}],)"
      R"("in_place":[{"candidate":"c-a","media":"m-a1","opened_at":999701000,"duration_ms":299000},)"
      R"({"candidate":"c-b","media":"m-b1","opened_at":999701000,"duration_ms":299000},)"
      R"({"candidate":"c-b","media":"m-b1","opened_at":1000005000,"duration_ms":0}],)"
      R"("consumed_evidence":null,"evidence_snapshot":{"candidates":[)"
      R"({"candidate_id":"c-a","candidate_title":"c-a","evidence":[)"
      R"({"evidence":{"confidence":0.8999999761581421,"document":"a.pdf","page":3,)"
      R"("rect":null,"sheet":null,"source_ref":null},"field":"area",)"
      R"("locator":"a.pdf · page 3 · read off the page, 90% sure"}],"side":"left"},)"
      R"({"candidate_id":"c-b","candidate_title":"c-b","evidence":[)"
      R"({"evidence":{"confidence":null,"document":"report.pdf","page":null,"rect":null,)"
      R"("sheet":null,"source_ref":"report.pdf:7-9"},"field":"source_text[1]",)"
      R"("locator":"report.pdf:7-9"},)"
      R"({"evidence":{"confidence":null,"document":"report.pdf","page":2,"rect":null,)"
      R"("sheet":null,"source_ref":"report.pdf:12"},"field":"source_text[2]",)"
      R"("locator":"report.pdf:12 · page 2"}],"side":"right"}],)"
      R"("schema":"parimonde.history-evidence.v1"}})");
  // Both candidates' opens are used up, including open-2, which was too old to be recorded.
  EXPECT_EQ(opens_left(), "open-3");

  // The id is minted on each run, so the line is checked from both ends around it.
  const std::string line = text("SELECT command_json FROM command_log ORDER BY seq DESC LIMIT 1");
  EXPECT_TRUE(line.starts_with(R"({"op":"record_preference","event":"ev-)")) << line;
  EXPECT_TRUE(line.ends_with(R"(","left":"c-a","right":"c-b","outcome":{"kind":"preferred",)"
                             R"("candidate":"c-a"},"source":"USER","blind":true,)"
                             R"("judged_by":null})"))
      << line;
  const std::string event = text("SELECT id FROM preference_events");
  // "ev-" takes 3 of the 39 characters. The check after it ties the logged command to the stored
  // event by this same id.
  EXPECT_EQ(event.size(), 39u);
  EXPECT_NE(line.find("\"event\":\"" + event + "\""), std::string::npos);
}

TEST_F(Record, ATieJudgedInPlaceWithNothingSentAndAnUndoneStepDiscarded) {
  // Leaves one undone step in the log, so that the new answer has something to discard.
  answer("ev-old", "c-b", "c-c", "c-b");
  undo();
  ASSERT_EQ(log_states(), "undone");

  Choice c = choice("c-a", "c-b", std::nullopt);
  c.in_place = true;
  ASSERT_TRUE(record(c));
  EXPECT_EQ(
      text("SELECT outcome_json || ' ' || source FROM preference_events WHERE id <> 'ev-old'"),
      R"({"kind":"tie"} JUDGED_IN_PLACE)");
  // No position or sides were sent, yet the pending opens are still gathered into the payload.
  EXPECT_TRUE(
      payload().starts_with(R"({"position_a":null,"sides":[],"in_place":[{"candidate":"c-a")"));
  // A new answer ends the chance to redo: the undone command stays in the log as "discarded", and
  // the history offers no redo.
  EXPECT_EQ(log_states(), "discarded applied");
  const auto state = command::history_state(workspace(), "dec-1");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->redo);
}

TEST_F(Record, ARefusedAnswerLeavesNothingAndKeepsTheOpens) {
  struct Case {
    std::string decision, left, right;
    std::optional<std::string> winner;
    std::string sentence;
  };
  // The cases also fix which refusal comes first. With both candidates unknown the left one is
  // named, and under dec-9 even c-a is not found, because candidates are looked up within the
  // decision.
  for (const Case& k : std::initializer_list<Case>{
           {"dec-1", "c-a", "c-a", std::nullopt, "a candidate cannot be compared with itself"},
           {"dec-1", "c-a", "c-b", "c-c",
            "the preferred candidate has to be one of the two being compared"},
           {"dec-1", "c-x", "c-y", std::nullopt, "candidate c-x not found"},
           {"dec-1", "c-a", "c-y", "c-a", "candidate c-y not found"},
           {"dec-9", "c-a", "c-b", std::nullopt, "candidate c-a not found"},
       }) {
    Choice c = choice(k.left, k.right, k.winner);
    c.decision = k.decision;
    auto out = record(c);
    ASSERT_FALSE(out) << k.sentence;
    EXPECT_EQ(out.error().message(), k.sentence);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), 0);
  EXPECT_EQ(logged(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM judgement_provenance"), 0);
  // Even the expired open-2 is still there: opens are deleted only along with an answer that is
  // recorded.
  EXPECT_EQ(opens_left(), "open-1 open-2 open-3 open-4 open-5");
  {
    // The inner scope releases the lock before the next record asks for it. This step comes last
    // because the helpers above need a lock that can still be taken.
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  auto poisoned = record(choice("c-a", "c-b", "c-a"));
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message(), "poisoned lock: another task failed inside");
}

// What the plain graph of `before` implies for the pair through other answers, as the
// expectation is written.
std::optional<std::string> expectation(const std::vector<kernel::CandidateId>& candidates,
                                       const std::vector<kernel::PreferenceEvent>& before,
                                       const kernel::PreferenceEvent& answer) {
  auto graph = kernel::PreferenceGraph::build_inner(candidates, before, {});
  EXPECT_TRUE(graph);
  if (!graph) return std::nullopt;
  const auto relation = graph->relation(answer.left, answer.right);
  // Only an inferred relation counts as an expectation; a pair answered directly or not related at
  // all has none. With a over b and b over c, the answer on a and c expects a.
  if (!relation || !relation->is_inferred()) return std::nullopt;
  switch (relation->code) {
    case kernel::Relation::GREATER:
      // The relation was asked from left to right, so GREATER favours the left candidate and LESS
      // the right.
      return kernel::Outcome::preferred(answer.left).to_json();
    case kernel::Relation::LESS:
      return kernel::Outcome::preferred(answer.right).to_json();
    case kernel::Relation::EQUIVALENT:
      return kernel::Outcome::tie().to_json();
    default:
      return std::nullopt;
  }
}

// The window answers while another thread shows the decision's view over and over (growing
// its graph with the lock let go) and a third records answers now and then. Each answer's
// graph is made afresh (six answers recorded just before it), and a fourth thread takes the
// lock whenever it can: from the answer's start to its commit it finds the lock free again
// and again, where before the commit held it through the growth. Every expectation is the
// one of the decision just before the answer, in whatever order the threads ran.
TEST_F(Record, TheAnswersGraphGrowsWithTheLockLetGoAndItsExpectationIsOfTheDecisionBeforeIt) {
  const std::string decision = "dec-big";
  add_decision(decision);
  // The graph has to be large enough for its growth to outlast the probe's sleeps of one
  // millisecond, or the probe could not find the lock free.
  constexpr std::size_t kCandidates = 800;
  std::vector<std::string> ids;
  std::mt19937 rng(11);
  // Atomic because the test's thread and the writer both mint ids from it.
  std::atomic<int> serial{0};
  // An answer of the hidden order in which a lower index is preferred.
  const auto hidden = [&](std::mt19937& r) {
    const std::size_t a = r() % kCandidates;
    // The offset from a runs from 1 to 799, so b differs from a. With a = 799 and a draw of 0, b
    // is 800 % 800 = 0.
    const std::size_t b = (a + 1 + r() % (kCandidates - 1)) % kCandidates;
    kernel::PreferenceEvent e;
    e.id = kernel::EventId(fmt::format("hidden-{:06}", serial++));
    // The lower index goes left and wins, so these answers agree with one another; only the
    // writer's ties can contradict them. The "hidden-" prefix later tells them from the window's
    // own answers.
    e.left = kernel::CandidateId(ids[std::min(a, b)]);
    e.right = kernel::CandidateId(ids[std::max(a, b)]);
    e.outcome = kernel::Outcome::preferred(e.left);
    return e;
  };
  {
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    store::Store& s = **lock;
    // One transaction holds all 800 candidates and 6400 answers. The ids are complete before any
    // thread starts, so the threads can read them without a lock.
    auto tx = store::sqlite::Transaction::begin(s.connection());
    ASSERT_TRUE(tx);
    for (std::size_t k = 0; k < kCandidates; ++k) {
      ids.push_back(fmt::format("c-{:04}", k));
      store::NewCandidate c;
      c.title = ids.back();
      ASSERT_TRUE(store::Candidates(s).add_candidate(decision, ids.back(), c));
    }
    for (std::size_t k = 0; k < 8 * kCandidates; ++k)
      ASSERT_TRUE(store::History(s).record_preference(decision, hidden(rng), std::nullopt));
    ASSERT_TRUE(tx->commit());
  }
  // Each thread passes its own generator, since a generator must not be shared unguarded. The
  // answers go to the store's history directly, and the lock is held for the whole batch.
  const auto record_some = [&](std::mt19937& r, int n) {
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    for (int k = 0; k < n; ++k)
      ASSERT_TRUE(store::History(**lock).record_preference(decision, hidden(r), std::nullopt));
  };

  std::atomic<bool> stop{false};
  std::atomic<bool> answering{false};
  std::atomic<bool> committing{false};
  std::atomic<int> free_seen{0};
  {
    std::jthread viewer([&] {
      while (!stop) EXPECT_TRUE(decision_view(store(), decision));
    });
    // Once in each answer it also judges the answer's own pair equal, most often while the
    // answer's graph grows: that graph then no longer tells of the decision just before it.
    std::mutex asked_mutex;
    std::optional<std::pair<std::string, std::string>> asked;
    std::jthread writer([&] {
      std::mt19937 mine(5);
      for (int k = 0; !stop; ++k) {
        std::optional<std::pair<std::string, std::string>> pair;
        {
          std::lock_guard held(asked_mutex);
          // Taking the pair empties the slot, so each pair is tied at most once. The inner scope
          // lets this mutex go before the store's lock is taken, so the two are not held together.
          pair = std::exchange(asked, std::nullopt);
        }
        if (pair) {
          kernel::PreferenceEvent tie;
          tie.id = kernel::EventId(fmt::format("hidden-{:06}", serial++));
          tie.left = kernel::CandidateId(pair->first);
          tie.right = kernel::CandidateId(pair->second);
          tie.outcome = kernel::Outcome::tie();
          auto lock = store().lock();
          ASSERT_TRUE(lock);
          ASSERT_TRUE(store::History(**lock).record_preference(decision, tie, std::nullopt));
        } else if (k % 20 == 0) {
          record_some(mine, 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::jthread probe([&] {
      while (!stop) {
        {
          auto lock = store().lock();
          // Counts a sight of the lock only between the start of an answer and the moment its
          // clock is read.
          if (answering && !committing) ++free_seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Stops them however the test ends, before they are joined.
    struct Stopped {
      std::atomic<bool>& stop;
      ~Stopped() { stop = true; }
    } stopped{stop};
    int seen = 0;
    for (int round = 0; round < 16; ++round) {
      record_some(rng, 6);
      // Only the pair and its preferred side are used. The event itself is not stored, so its
      // number is left as a gap.
      const kernel::PreferenceEvent pair = hidden(rng);
      free_seen = 0;
      committing = false;
      // Raised last, so the probe starts counting only after the count and the commit flag are
      // reset.
      answering = true;
      {
        std::lock_guard held(asked_mutex);
        asked.emplace(pair.left.text(), pair.right.text());
      }
      Choice c;
      c.decision = decision;
      c.left = pair.left.text();
      c.right = pair.right.text();
      c.winner = pair.left.text();
      auto answered = record_choice(store(), c, [&] {
        // The clock doubles as a marker: once record_choice asks for the time, the probe stops
        // counting.
        committing = true;
        return kNow;
      });
      answering = false;
      ASSERT_TRUE(answered) << answered.error().message();
      seen += free_seen.load();
    }
    // One sight in each of the 16 rounds, as could happen before the answer first takes the lock,
    // adds up to only 16. Reaching 20 needs some round with more than one.
    EXPECT_GE(seen, 20);
  }

  // The threads were joined at the end of the block above, so the events no longer change while
  // they are checked.
  auto lock = store().lock();
  ASSERT_TRUE(lock);
  store::Store& s = **lock;
  auto events = store::History(s).load_events(decision);
  ASSERT_TRUE(events);
  const std::vector<kernel::CandidateId> candidates(ids.begin(), ids.end());
  auto stmt = s.connection().prepare(
      "SELECT id, inferred_expectation FROM preference_events WHERE decision_id = ?1 "
      "ORDER BY seq");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind(1, decision));
  std::size_t at = 0;
  int windows = 0;
  while (*stmt->step()) {
    const std::string id = *stmt->text(0);
    // Both reads have to follow the same order, since the position in one is used to cut the
    // other.
    ASSERT_EQ(id, (*events)[at].id.text());
    if (!id.starts_with("hidden-")) {  // the window's own, with a minted id
      ++windows;
      // Takes the events stored ahead of this one: for the answer at index 3, those at 0, 1 and 2.
      // A tie from the writer is included exactly when it was stored first, whatever the timing
      // was.
      const std::vector<kernel::PreferenceEvent> before(events->begin(),
                                                        events->begin() + static_cast<std::ptrdiff_t>(at));
      // A NULL column reads as an empty optional and matches a pair for which nothing was
      // inferred.
      EXPECT_EQ(*stmt->optional_text(1), expectation(candidates, before, (*events)[at])) << id;
    }
    ++at;
  }
  // One for each round, which also shows that the comparison above did run.
  EXPECT_EQ(windows, 16);
}

}  // namespace
}  // namespace parimonde::desktop::decisions

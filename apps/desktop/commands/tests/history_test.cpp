/*
 * Undo, redo and the history of a decision are driven through the router over a real store. One
 * test checks the labels and views step by step, waiting for each answer. The other sends a long
 * mixed run of calls without waiting and checks that each answer reflects exactly the calls sent
 * before it. To do so it keeps its own count of the answers in force while it plans the run, and
 * compares that count with the relations in each view.
 */
#include "apps/desktop/commands/history.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/commands/tests/routed.hpp"
#include "command/execute.hpp"
#include "store/candidates.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

// The titles of the candidates of the decision view an answer carries, or the answer.
std::string titles(const std::string& answer) {
  // A refusal or an unexpected view comes back whole, so a failed comparison prints what was
  // really answered. A view without candidates gives the empty string.
  if (!answer.starts_with("ok ")) return answer;
  auto parsed = json::parse(answer.substr(3));
  if (!parsed || !parsed->root().is_object() || parsed->root()["name"] != "Takes") return answer;
  std::string out;
  for (const auto& c : parsed->root()["candidates"])
    out += (out.empty() ? "" : " ") + c["title"].get<std::string>();
  return out;
}

class HistoryCommands : public testing::Routed {
 protected:
  HistoryCommands() { add_decision("dec-1", "Takes"); }

  // Writes straight to the store, past the router, to set up changes that the commands can then
  // undo. The lock is held until the function returns.
  void commit(command::Command c) {
    auto lock = state->store->lock();
    auto ok = command::commit(**lock, "dec-1", std::move(c));
    ASSERT_TRUE(ok) << ok.error().message();
  }
  std::string call(const std::string& name, const std::string& args = R"({"decision":"dec-1"})") {
    return Routed::call(name, args);
  }
};

TEST_F(HistoryCommands, UndoRedoAndTheLabelsThroughTheRouter) {
  EXPECT_EQ(call("history_state"), R"(ok {"undo":null,"redo":null})");
  EXPECT_EQ(call("decision_history"), "ok []");
  commit(command::AddCandidate{kernel::CandidateId("c1"), "Carver Oak"});
  // The undo label says what undoing would do, here remove the candidate, while the redo label
  // further down names the change that would be made again.
  EXPECT_EQ(call("history_state"), R"(ok {"undo":"Remove “Carver Oak”","redo":null})");
  // Each step answers the decision's view as it now stands.
  EXPECT_EQ(titles(call("undo_last")), "");
  EXPECT_EQ(call("history_state"), R"(ok {"undo":null,"redo":"Add"})");
  EXPECT_EQ(titles(call("redo_last")), "Carver Oak");
  EXPECT_EQ(titles(call("redo_last")), "Carver Oak");  // nothing to redo: the view still
  // The value of `at` is not fixed by the test, so the text is checked from both sides of it.
  const std::string history = call("decision_history");
  EXPECT_TRUE(
      history.starts_with(R"(ok [{"seq":1,"summary":"Add","subjects":["Carver Oak"],"at":)"))
      << history;
  EXPECT_NE(history.find(R"("ordered":false,"state":"applied"}])"), std::string::npos);
  EXPECT_EQ(call("undo_last", R"({"decision":"dec-9"})"), "refused decision dec-9 not found");
  EXPECT_EQ(call("undo_last", "{}"),
            "refused invalid args `decision` for command `undo_last`: command undo_last missing "
            "required key decision");
}

// The page sends an answer, its Undo and the reads after them without waiting for each
// other; the rows run off the caller's thread, and each must still see exactly the
// changes sent before it.
TEST_F(HistoryCommands, AnswersUndosAndViewsSentBackToBackApplyInTheOrderSent) {
  // Twelve candidates give 12 * 11 / 2 = 66 pairs, each answered once.
  constexpr int kCandidates = 12;
  std::vector<std::string> ids;
  for (int k = 0; k < kCandidates; ++k) {
    ids.push_back("c" + std::to_string(100 + k));
    commit(command::AddCandidate{kernel::CandidateId(ids.back()), ids.back()});
  }
  // Every pair once, in a scrambled order, so each answer adds one direct relation.
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < kCandidates; ++a)
    for (int b = a + 1; b < kCandidates; ++b) pairs.emplace_back(a, b);
  // The fixed seed makes every run send the same calls, so a failure can be repeated. The shift
  // keeps the high bits, because the low bits of such a generator repeat after short periods.
  std::uint64_t seed = 7;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  for (std::size_t k = pairs.size(); k > 1; --k) std::swap(pairs[k - 1], pairs[next() % k]);

  struct Sent {
    std::string name;
    std::string args;
    std::uint64_t relations;  // what its answer must show, had every earlier call been applied
  };
  std::vector<Sent> sent;
  // `applied` counts the answers in force and `undone_since_answer` those a redo could bring back.
  // Two answers, an undo and a redo give 1, 2, 1, 2.
  std::uint64_t applied = 0, undone_since_answer = 0;
  std::size_t used = 0;
  const std::string decision = R"({"decision":"dec-1"})";
  while (used < pairs.size()) {
    const auto roll = next() % 8;
    // With no answer in force, an undo would take back one of the candidates committed above, so
    // the roll falls through to another call.
    if (roll < 3 && applied > 0) {
      --applied;
      ++undone_since_answer;
      sent.push_back({"undo_last", decision, applied});
    } else if (roll < 5 && undone_since_answer > 0) {
      ++applied;
      --undone_since_answer;
      sent.push_back({"redo_last", decision, applied});
    } else if (roll < 6) {
      sent.push_back({"decision_view", decision, applied});
    } else {
      const auto [a, b] = pairs[used++];
      ++applied;
      // A new answer ends what could be redone, so the count starts again from zero.
      undone_since_answer = 0;
      sent.push_back({"record_choice",
                      R"({"decision":"dec-1","left":")" + ids[a] + R"(","right":")" + ids[b] +
                          R"(","winner":")" + ids[next() % 2 ? a : b] +
                          R"(","blind":false,"inPlace":false})",
                      applied});
    }
  }

  struct Answered {
    Reply reply;
    std::thread::id thread;
  };
  std::vector<std::future<Answered>> answers;
  for (const Sent& s : sent) {
    // The callback outlives this turn of the loop, so it shares ownership of the promise.
    auto promise = std::make_shared<std::promise<Answered>>();
    answers.push_back(promise->get_future());
    // Nothing is awaited in this loop; waiting here would hide any mistake in the order.
    router->dispatch(s.name, json::parse(s.args)->take_root(), [promise](Reply r) {
      promise->set_value({std::move(r), std::this_thread::get_id()});
    });
  }
  for (std::size_t k = 0; k < sent.size(); ++k) {
    Answered a = answers[k].get();
    EXPECT_NE(a.thread, std::this_thread::get_id()) << sent[k].name << " ran on the caller's thread";
    ASSERT_TRUE(a.reply) << k << " " << sent[k].name << ": " << a.reply.error().sentence();
    auto view = json::parse(a.reply->text);
    ASSERT_TRUE(view);
    // A call that overtook or missed an earlier change would show a different number of relations.
    EXPECT_EQ(view->root()["ranking"]["stats"]["direct_relations"].get<std::uint64_t>(),
              sent[k].relations)
        << "call " << k << " (" << sent[k].name << ")";
  }
}

}  // namespace
}  // namespace parimonde::desktop::commands

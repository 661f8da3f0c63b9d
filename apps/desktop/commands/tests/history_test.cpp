#include "apps/desktop/commands/history.hpp"

#include <gtest/gtest.h>

#include <string>

#include "apps/desktop/commands/tests/routed.hpp"
#include "command/execute.hpp"
#include "store/candidates.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

// The titles of the candidates of the decision view an answer carries, or the answer.
std::string titles(const std::string& answer) {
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
  EXPECT_EQ(call("history_state"), R"(ok {"undo":"Remove “Carver Oak”","redo":null})");
  // Each step answers the decision's view as it now stands.
  EXPECT_EQ(titles(call("undo_last")), "");
  EXPECT_EQ(call("history_state"), R"(ok {"undo":null,"redo":"Add"})");
  EXPECT_EQ(titles(call("redo_last")), "Carver Oak");
  EXPECT_EQ(titles(call("redo_last")), "Carver Oak");  // nothing to redo: the view still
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

}  // namespace
}  // namespace parimonde::desktop::commands

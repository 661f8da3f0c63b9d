// One decision worked from end to end through the router, as the page drives it: created,
// four candidates added, judged by following the next question until the order is total,
// two steps undone and one redone. Every answer is the view a fresh "decision_view" gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/desktop/commands/tests/routed.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

class DecisionFlow : public testing::Routed {
 protected:
  // The answer's JSON text, failing the test on a refusal.
  std::string answer(const std::string& name, const json::Value& args) {
    const std::string got = call(name, args.dump());
    EXPECT_TRUE(got.starts_with("ok ")) << name << ": " << got;
    return got.starts_with("ok ") ? got.substr(3) : std::string();
  }
  json::Value parsed(const std::string& text) {
    auto doc = json::parse(text);
    EXPECT_TRUE(doc) << text;
    return doc ? doc->take_root() : json::Value();
  }
  // A changing command's answer, held against a fresh view; the view parsed.
  json::Value step(const std::string& name, const json::Value& args) {
    const std::string answered = answer(name, args);
    EXPECT_EQ(answered, answer("decision_view", {{"decision", decision}})) << name;
    return parsed(answered);
  }

  std::string decision;
};

std::uint64_t direct(const json::Value& view) {
  return view["ranking"]["stats"]["direct_relations"].get<std::uint64_t>();
}
std::string status(const json::Value& view) {
  return view["ranking"]["status"]["status"].get<std::string>();
}

TEST_F(DecisionFlow, JudgedToATotalOrderThenUndoneTwiceAndRedoneOnce) {
  decision = parsed(answer("create_decision", {{"name", "Flats"}}))["id"].get<std::string>();
  std::vector<std::string> ids;
  json::Value view;
  for (const char* title : {"Attic", "Basement", "Corner", "Dockside"}) {
    view = step("add_candidate", {{"decision", decision}, {"title", title}});
    ids.clear();
    for (const auto& c : view["candidates"]) ids.push_back(c["id"].get<std::string>());
  }
  ASSERT_EQ(ids.size(), 4u);
  // The order the owner holds: the candidates by title, best first.
  std::vector<std::string> by_title = ids;
  auto title_of = [&](const std::string& id) {
    for (const auto& c : view["candidates"])
      if (c["id"] == id) return c["title"].get<std::string>();
    return std::string();
  };
  std::sort(by_title.begin(), by_title.end(),
            [&](const auto& a, const auto& b) { return title_of(a) < title_of(b); });
  auto rank = [&](const std::string& id) {
    return std::find(by_title.begin(), by_title.end(), id) - by_title.begin();
  };

  int asked = 0;
  while (status(view) != "TOTAL_ORDER") {
    ASSERT_LT(asked++, 6) << "more questions than pairs";
    const json::Value& next = view["next_question"];
    ASSERT_TRUE(next.is_object()) << view.dump();
    const std::string left = next["left"].get<std::string>();
    const std::string right = next["right"].get<std::string>();
    const std::string winner = rank(left) < rank(right) ? left : right;
    view = step("record_choice", {{"decision", decision},
                                  {"left", left},
                                  {"right", right},
                                  {"winner", winner},
                                  {"blind", false},
                                  {"inPlace", false}});
  }
  EXPECT_TRUE(view["next_question"].is_null());
  std::vector<std::string> ranked;
  // Each row names its member by its place in the candidates.
  for (const auto& row : view["ranking"]["rows"])
    ranked.push_back(view["candidates"][row["members"][0].get<std::size_t>()]["id"]);
  EXPECT_EQ(ranked, by_title);

  const std::uint64_t judged = direct(view);
  view = step("undo_last", {{"decision", decision}});
  EXPECT_EQ(direct(view), judged - 1);
  view = step("undo_last", {{"decision", decision}});
  EXPECT_EQ(direct(view), judged - 2);
  EXPECT_NE(status(view), "TOTAL_ORDER");
  view = step("redo_last", {{"decision", decision}});
  EXPECT_EQ(direct(view), judged - 1);
}

}  // namespace
}  // namespace parimonde::desktop::commands

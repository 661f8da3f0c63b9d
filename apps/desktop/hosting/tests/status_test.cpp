// The hosting status as the host screen reads it: its exact form, and the judges at their
// desks with the work they hold and the verdicts recorded under their seat names.
#include "apps/desktop/hosting/status.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/decisions/record.hpp"
#include "apps/desktop/hosting/tests/confirming.hpp"

namespace parimonde::desktop::hosting::testing {
namespace {

TEST(HostingStatusText, EveryKeyInItsOrderAndTheEmptyRecord) {
  EXPECT_EQ(status_text(HostingStatus{}),
            R"({"code":null,"expires":null,"port":null,"address":null,"advertised":false,)"
            R"("handle":null,"offers":[],"judges":[],"requests":[]})");
  HostingStatus full;
  full.code = "ABC123";
  full.expires = 1700000000123;
  full.port = 40123;
  full.address = "192.168.1.20";
  full.advertised = true;
  full.handle = "ABCD2345";
  full.offers = {{"d1", "Logos", 3}};
  full.judges = {{"d1", "image+text", "j1", "Reviewer", JudgeKind::Model, 1, 4}};
  full.requests = {{"x-1", "d1", judge("j2", {Sense::Text}), "123456", 7}};
  EXPECT_EQ(status_text(full),
            R"({"code":"ABC123","expires":1700000000123,"port":40123,"address":"192.168.1.20",)"
            R"("advertised":true,"handle":"ABCD2345",)"
            R"("offers":[{"decision":"d1","name":"Logos","candidates":3}],)"
            R"("judges":[{"decision":"d1","layer":"image+text","id":"j1","identity":"Reviewer",)"
            R"("kind":"MODEL","holding":1,"answered":4}],)"
            R"("requests":[{"request":"x-1","decision":"d1","judge":{"id":"j2",)"
            R"("identity":"Reviewer","kind":"PERSON","senses":["TEXT"],"concurrency":3},)"
            R"("digits":"123456","waiting":7}]})");
}

// A judge at two desks of one decision shows the same count on both, and what it holds at
// each; the owner's own choices count for nobody.
TEST_F(Confirming, AnsweredIsTheSameOnEveryDeskOfAJudgeAndNeverCountsTheOwner) {
  const Judge reading = judge("j1", {Sense::Text});
  const Judge looking = judge("j1", {Sense::Image});
  const Judge other = judge("j2", {Sense::Image}, JudgeKind::Model, "Other");
  ASSERT_EQ(refusal(join(reading)), "(recorded)");
  ASSERT_EQ(refusal(join(looking)), "(recorded)");
  ASSERT_EQ(refusal(join(other)), "(recorded)");
  for (const auto& [left, right] : {std::pair{"c-doc", "c-pic"}, std::pair{"c-other", "c-pic"}})
    ASSERT_EQ(refusal(ask(Ask::Judge{"d1", {hand(looking, left, right), Verdict::Left, {}}},
                          as("j1"))),
              "(recorded)");
  ASSERT_EQ(refusal(ask(Ask::Judge{"d1", {hand(other, "c-doc", "c-other"), Verdict::Right, {}}},
                        as("j2"))),
            "(recorded)");
  ASSERT_TRUE(decisions::record_choice(*app.store, {"d1", "c-doc", "c-pic", "c-doc"}));
  hand(reading, "c-doc", "c-other");

  const std::vector<AtTheDesk> expected = {
      {"d1", "image", "j1", "Reviewer", JudgeKind::Person, 0, 2},
      {"d1", "image", "j2", "Other", JudgeKind::Model, 0, 1},
      {"d1", "text", "j1", "Reviewer", JudgeKind::Person, 1, 2},
  };
  EXPECT_EQ(shown().judges, expected);
  const HostingStatus status = shown();
  EXPECT_EQ(status.port, port());
  ASSERT_TRUE(status.code);
  EXPECT_EQ(status.code->size(), 6u);
  EXPECT_FALSE(status.advertised);
  EXPECT_EQ(status.offers,
            (std::vector<network::Offer>{{"d1", "Which one", 3}, {"d2", "Elsewhere", 1}}));
}

}  // namespace
}  // namespace parimonde::desktop::hosting::testing

// Confirming and refusing the requests of judges' machines against a real host server on
// loopback, with the server's monotonic clock moved by hand.
#include "apps/desktop/hosting/requests.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "apps/desktop/hosting/reading.hpp"
#include "apps/desktop/hosting/tests/confirming.hpp"

namespace parimonde::desktop::hosting::testing {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A judge admitted earlier asks again on a new exchange: it is let in only when its earlier
// admission has been silent long enough, longer while it holds a pair, or at once with the
// proof of that seat. Let in without the proof it gets a fresh name, and its earlier token
// and pairs end.
TEST_F(Confirming, AnEarlierAdmissionStandsAgainstANewRequestUntilSilentOrProven) {
  struct Case {
    const char* what;
    std::chrono::seconds silent;
    bool holding;
    bool proof;
    std::optional<std::string> seated;  // none: refused
  };
  const Case cases[] = {
      {"heard from within the minute", 59s, false, false, std::nullopt},
      {"silent for the minute", 60s, false, false, "(2)"},
      {"holding a pair, silent for the minute", 60s, true, false, std::nullopt},
      {"holding a pair, heard from within 960 s", 959s, true, false, std::nullopt},
      {"holding a pair, silent for 960 s", 960s, true, false, "(2)"},
      {"just heard from, with the proof of its seat", 0s, true, true, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Judge " + std::to_string(++n);
    const Judge who = judge("j" + std::to_string(n), {Sense::Text}, JudgeKind::Person, name);
    host::testing::Knock first;
    const std::string token = admitted(who, first);
    ASSERT_EQ(token.size(), 36u) << token;
    std::optional<Lease> lease;
    if (c.holding) {
      lease = next(who);
      ASSERT_TRUE(lease);
    }

    now = now.load() + c.silent;
    const auto again = knock();
    std::optional<std::string> previous;
    if (c.proof) previous = again.knocked->channel.replacing(first.knocked->channel.seat());
    const std::string request = offer(again, who, previous);
    ASSERT_TRUE(confirm(*running, app, request));
    const std::string answer = awaited(again);

    if (!c.seated) {
      EXPECT_EQ(answer, "(" + std::string(kAlreadyJoined) + ")");
      EXPECT_TRUE(admits(token));
      if (lease) {
        EXPECT_TRUE(still_handed(lease->id));
      }
      EXPECT_EQ(seated(who.id), name);
      ASSERT_TRUE(hosted->release_leases(who.id, "d1"));  // the next case's pairs are its own
      continue;
    }
    EXPECT_EQ(answer.size(), 36u) << answer;
    EXPECT_TRUE(admits(answer));
    EXPECT_FALSE(admits(token));
    if (lease) {
      EXPECT_FALSE(still_handed(lease->id));
    }
    EXPECT_EQ(holding(who.id), 0u);
    EXPECT_EQ(seated(who.id), c.seated->empty() ? name : name + " " + *c.seated);
  }
}

// Judged under the fresh name, its verdicts never carry the earlier seat's; a third request
// without a proof gets yet another name, one proving the fresh admission gets that one.
TEST_F(Confirming, AFreshNameIsNotHandedOnWithoutTheProofOfItsOwnAdmission) {
  const Judge who = judge("j1", {Sense::Text});
  host::testing::Knock first;
  ASSERT_EQ(admitted(who, first).size(), 36u);
  now = now.load() + 60s;
  host::testing::Knock second;
  ASSERT_EQ(admitted(who, second).size(), 36u);
  EXPECT_EQ(seated("j1"), "Reviewer (2)");
  now = now.load() + 60s;
  host::testing::Knock third;
  ASSERT_EQ(admitted(who, third).size(), 36u);
  EXPECT_EQ(seated("j1"), "Reviewer (3)");
  const auto fourth = knock();
  offer(fourth, who, fourth.knocked->channel.replacing(third.knocked->channel.seat()));
  ASSERT_TRUE(confirm(*running, app, fourth.exchange));
  EXPECT_EQ(awaited(fourth).size(), 36u);
  EXPECT_EQ(seated("j1"), "Reviewer (3)");
  // The seats file keeps the first name, which a restart gives back to the judge id.
  EXPECT_EQ(read(app.seats), R"({"d1":{"j1":"Reviewer"}})");
}

TEST_F(Confirming, NamesDifferingInCaseAndBlanksAreToldApartAndWritten) {
  host::testing::Knock first, second;
  ASSERT_EQ(admitted(judge("j1", {Sense::Text}, JudgeKind::Person, "Reviewer"), first).size(), 36u);
  ASSERT_EQ(admitted(judge("j2", {Sense::Text}, JudgeKind::Model, " reviewer "), second).size(),
            36u);
  EXPECT_EQ(seated("j1"), "Reviewer");
  EXPECT_EQ(seated("j2"), "reviewer (2)");
  EXPECT_EQ(read(app.seats), R"x({"d1":{"j1":"Reviewer","j2":"reviewer (2)"}})x");
}

TEST_F(Confirming, ARequestIsSettledOnceAndARefusalAfterwardsChangesNothing) {
  const Judge who = judge("j1", {Sense::Text});
  auto k = knock();
  const std::string request = offer(k, who);
  ASSERT_EQ(shown().requests.size(), 1u);
  ASSERT_TRUE(confirm(*running, app, request));
  const std::string token = awaited(k);
  ASSERT_TRUE(admits(token));
  EXPECT_TRUE(shown().requests.empty());

  ASSERT_TRUE(confirm(*running, app, request));  // no longer waiting
  ASSERT_TRUE(refuse(*running, request));
  ASSERT_TRUE(confirm(*running, app, "no-such-request"));
  ASSERT_TRUE(refuse(*running, "no-such-request"));
  EXPECT_EQ(awaited(k), token);
  EXPECT_TRUE(admits(token));
  auto admissions = served().admissions.lock();
  EXPECT_EQ((*admissions)->admitted.size(), 1u);
}

TEST_F(Confirming, RefusingTellsTheJudgeAndASwitchedOffDecisionRefusesOnConfirming) {
  auto refused = knock();
  const std::string one = offer(refused, judge("j1", {Sense::Text}));
  ASSERT_TRUE(refuse(*running, one));
  EXPECT_EQ(awaited(refused), "(" + std::string(kNotConfirmed) + ")");
  EXPECT_FALSE(std::filesystem::exists(app.seats));  // refusing writes no seats

  auto late = knock();
  const std::string two = offer(late, judge("j2", {Sense::Text}));
  {
    auto desks = hosted->desks.lock();
    (*desks)->offered.erase(std::string("d1"));
  }
  ASSERT_TRUE(confirm(*running, app, two));
  EXPECT_EQ(awaited(late), "(" + std::string(kNotOffering) + ")");
  // The seat taken on the way stays, and is written.
  EXPECT_EQ(read(app.seats), R"({"d1":{"j2":"Reviewer"}})");
  auto secrets = served().peer_secrets.lock();
  EXPECT_TRUE((*secrets)->contains("d1"));
}

// Requests are listed oldest first; a new code changes nothing but the code and its expiry.
TEST_F(Confirming, RequestsOldestFirstAndANewCodeLeavesThemAsTheyWere) {
  auto later = knock();
  auto earlier = knock();
  offer(earlier, judge("j2", {Sense::Text}));
  now = now.load() + 3s;
  offer(later, judge("j1", {Sense::Text}));
  const HostingStatus before = shown();
  ASSERT_EQ(before.requests.size(), 2u);
  EXPECT_EQ(before.requests[0].request, earlier.exchange);
  EXPECT_EQ(before.requests[0].waiting, 3u);
  EXPECT_EQ(before.requests[1].request, later.exchange);

  ASSERT_TRUE(new_code(*running));
  const HostingStatus after = shown();
  EXPECT_NE(after.code, before.code);
  EXPECT_GE(after.expires, before.expires);
  EXPECT_EQ(after.requests, before.requests);
  EXPECT_EQ(after.judges, before.judges);
}

}  // namespace
}  // namespace parimonde::desktop::hosting::testing

/*
 * Checks the admission tables without a server: expiry of exchanges, the list of waiting requests,
 * seat names, and lookups by token, judge and decision. The fixture drives Admissions with a clock
 * the tests set by hand, so time limits are tested to the millisecond without sleeping. Tests fill
 * the tables through the fixture's helpers or directly, move the clock where needed, then call the
 * method under test and inspect what is left.
 */
#include "network/host/admissions.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace parimonde::network::host {
namespace {

using namespace std::chrono_literals;
using comparators::serve::Ask;

// Well past the zero instant, so that a test can also set the clock to before the start.
const Instant kStart = Instant{} + 10000s;

pairing::Agreed channel() { return pairing::Agreed({}, {}, {}); }

// Admitted at kStart; the seat is passed only where a test needs an admission to prove a name of
// its own.
Admitted admission(std::string judge, std::string decision, std::string seat = "") {
  return Admitted{std::move(judge), std::move(decision), kStart, channel(),
                  boost::asio::ip::make_address("127.0.0.2"), std::move(seat)};
}

comparators::Judge judge(std::string id, std::string identity) {
  return comparators::Judge{std::move(id), std::move(identity), comparators::JudgeKind::Person,
                            {comparators::Sense::Text}, 1};
}

struct AdmissionTables : ::testing::Test {
  Instant now = kStart;
  // The lambda reads the fixture's now at each call, so assigning now moves the clock for later
  // calls.
  Admissions admissions{[this] { return now; }};

  // emplace keeps an existing entry, so reusing an id without clearing the table first would leave
  // the old exchange in place. The exchange itself starts at kStart, whatever its state says.
  void exchange(std::string id, Asked asked, std::string decision = "D") {
    admissions.exchanges.emplace(
        std::move(id),
        Exchange{"CODE42", std::move(decision), std::move(asked), kStart,
                 pairing::Answered{channel(), {}, {}}, boost::asio::ip::make_address("127.0.0.2"),
                 false});
  }
  // since is when the wait began and is separate from the exchange's own start, so requests can be
  // given different waiting times.
  Asked waiting(std::string id, Instant since = kStart) {
    return Asked{Asked::Waiting{judge(std::move(id), "Reviewer"), "123456", {}, {}, since}};
  }
};

TEST_F(AdmissionTables, SweepEndsEachStateAtItsWholeSecond) {
  struct Case {
    Asked asked;
    std::chrono::milliseconds age;
    bool kept;
  };
  // Waiting and Seating end at 120 s, the other states at 600 s. The ages sit on either side of
  // those limits: 119.9 s is kept and 120 s is not.
  const std::vector<Case> cases = {
      {waiting("j"), 119900ms, true},
      {waiting("j"), 120000ms, false},
      {Asked{Asked::Seating{"j", kStart}}, 119999ms, true},
      {Asked{Asked::Seating{"j", kStart}}, 120000ms, false},
      {Asked{Asked::Open{}}, 599000ms, true},
      {Asked{Asked::Open{}}, 600000ms, false},
      {Asked{Asked::Ready{comparators::serve::Reply{comparators::serve::Reply::Refused{"x"}}, {}}},
       599999ms, true},
      {Asked{Asked::Refused{"no"}}, 600000ms, false},
      {Asked{Asked::Open{}}, -5000ms, true},  // a clock earlier than the start
  };
  for (const Case& c : cases) {
    // Without this, exchange() would not replace an "x" that the previous case left behind.
    admissions.exchanges.clear();
    exchange("x", c.asked);
    now = kStart + c.age;
    admissions.sweep();
    EXPECT_EQ(admissions.exchanges.contains("x"), c.kept)
        << c.asked.state.index() << " at " << c.age.count() << " ms";
  }

  // A peer exchange follows the 600 s limit too: kept at 599.999 s, gone at 600 s.
  admissions.peer_exchanges.emplace("p", Fetching{{{"D", channel()}}, kStart});
  now = kStart + 599999ms;
  admissions.sweep();
  EXPECT_TRUE(admissions.peer_exchanges.contains("p"));
  now = kStart + 600s;
  admissions.sweep();
  EXPECT_FALSE(admissions.peer_exchanges.contains("p"));
}

TEST_F(AdmissionTables, SpendTakesOnlyAnOpenExchange) {
  exchange("open", Asked{Asked::Open{}});
  exchange("waiting", waiting("j"));
  // A waiting exchange must survive being spent, and an unknown id must do no harm; of the two
  // entries only "open" goes.
  admissions.spend("waiting");
  admissions.spend("unknown");
  admissions.spend("open");
  EXPECT_EQ(admissions.exchanges.size(), 1u);
  EXPECT_TRUE(admissions.exchanges.contains("waiting"));
}

TEST_F(AdmissionTables, PendingListsTheWaitingBySinceThenId) {
  // Inserted out of order on purpose: c began first, while a and b tie at 2 s and fall back to
  // their ids. The open exchange d must not be listed.
  exchange("b", waiting("j1", kStart + 2s));
  exchange("c", waiting("j2", kStart + 1s));
  exchange("a", waiting("j3", kStart + 2s));
  exchange("d", Asked{Asked::Open{}});
  now = kStart + 2s;
  auto listed = admissions.pending();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].request, "c");
  EXPECT_EQ(listed[1].request, "a");
  EXPECT_EQ(listed[2].request, "b");
  // Whole seconds waited at kStart + 2 s: c began at 1 s, so 1; a began at 2 s, so 0.
  EXPECT_EQ(listed[0].waiting, 1u);
  EXPECT_EQ(listed[1].waiting, 0u);

  // c has now waited 119.999 s, which is rounded down to 119.
  now = kStart + 1s + 119999ms;
  EXPECT_EQ(admissions.pending()[0].waiting, 119u);
  now = kStart + 121s;
  ASSERT_EQ(admissions.pending().size(), 2u);  // c has run out

  // listed was taken at kStart + 2 s, so it still holds c with a wait of 1, although the table has
  // dropped it since.
  support::json::Writer w;
  write(w, listed[0]);
  EXPECT_EQ(w.text(),
            R"({"request":"c","decision":"D","judge":{"id":"j2","identity":"Reviewer",)"
            R"("kind":"PERSON","senses":["TEXT"],"concurrency":1},"digits":"123456","waiting":1})");
}

TEST_F(AdmissionTables, SeatNamesAreToldApartTrimmedAndLowerCased) {
  const std::vector<std::string> none;
  struct Case {
    std::string judge;
    std::string identity;
    std::string seated;
  };
  // The cases build on each other, as each name is seated before the next is asked for. " reviewer
  // " loses its spaces and matches "Reviewer" without regard to case, so it becomes "reviewer (2)"
  // in its own spelling. The last two need the same of a no-break space and a non-ASCII capital.
  const std::vector<Case> cases = {
      {"j1", "Reviewer", "Reviewer"},
      {"j2", " reviewer ", "reviewer (2)"},
      {"j3", "REVIEWER", "REVIEWER (3)"},
      {"j4", "\u00a0Ärger\t", "Ärger"},
      {"j5", "ärger", "ärger (2)"},
  };
  for (const Case& c : cases) {
    const std::string name = admissions.seat_as("D", c.judge, c.identity, none);
    EXPECT_EQ(name, c.seated) << c.judge;
    admissions.seat("D", c.judge, name);
  }
  // Another decision has its own names; a restored seat comes back whatever is asked.
  EXPECT_EQ(admissions.seat_as("E", "j2", "Reviewer", none), "Reviewer");
  EXPECT_EQ(admissions.seat_as("D", "j1", "Someone else", none), "Reviewer");
  // Seating a judge again does not rename it: the first name stays.
  admissions.seat("D", "j1", "Someone else");
  EXPECT_EQ(admissions.seats.at("D").at("j1"), "Reviewer");

  // While j1 holds an admission to D, its name needs the proof of that admission.
  admissions.admit("t-j1", admission("j1", "D"));
  admissions.admit("t-other", admission("j1", "E"));
  const std::vector<std::string> proved = {"t-j1"};
  const std::vector<std::string> elsewhere = {"t-other"};
  EXPECT_EQ(admissions.seat_as("D", "j1", "Anything", proved), "Reviewer");
  // Without proof j1 is treated as a newcomer, and the plain name, (2) and (3) are taken, so it
  // gets (4).
  EXPECT_EQ(admissions.seat_as("D", "j1", "Reviewer", none), "Reviewer (4)");
  // A token of the same judge for decision E proves nothing about D.
  EXPECT_EQ(admissions.seat_as("D", "j1", "Reviewer", elsewhere), "Reviewer (4)");
  // A free name needs neither proof nor a number.
  EXPECT_EQ(admissions.seat_as("D", "j1", "New", none), "New");

  // Seated afresh beside that admission, the fresh name is not handed on without the proof
  // of its own admission either; proving it gives back the name it was seated under.
  admissions.admit("t-j1-again", admission("j1", "D", "Reviewer (4)"));
  const std::vector<std::string> again = {"t-j1-again"};
  // "Reviewer (4)" was never passed to seat() and is held only by the admission t-j1-again, yet it
  // counts as taken, so the next number is 5.
  EXPECT_EQ(admissions.seat_as("D", "j1", "Reviewer", none), "Reviewer (5)");
  // A number already in the asked name is part of the name: it clashes with "Reviewer (4)" and
  // gets a suffix of its own.
  EXPECT_EQ(admissions.seat_as("D", "j1", "reviewer (4)", none), "reviewer (4) (2)");
  EXPECT_EQ(admissions.seat_as("D", "j1", "Anything", again), "Reviewer (4)");
}

TEST_F(AdmissionTables, SessionSeatedDropEarlierAndAdmittedTo) {
  // The three admissions share a judge or a decision in pairs, so a lookup that compared only one
  // of the two would pick up a wrong entry.
  admissions.admit("5b1b0a64-ab3c-4b7e-9d8e-6b1a2f3c4d5e", admission("J", "D"));
  admissions.admit("6c2c1b75-bc4d-4c8f-8e9f-7c2b3a4d5e6f", admission("J", "E"));
  admissions.admit("7d3d2c86-cd5e-4d90-9fa0-8d3c4b5e6f70", admission("K", "D"));
  EXPECT_FALSE(admissions.session(""));
  // One character short of the first token, so a prefix must not be enough.
  EXPECT_FALSE(admissions.session("5b1b0a64-ab3c-4b7e-9d8e-6b1a2f3c4d5"));
  const auto found = admissions.session("6c2c1b75-bc4d-4c8f-8e9f-7c2b3a4d5e6f");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->decision, "E");
  // Equal addresses show that the session uses the channel state of the table's entry, not a copy.
  EXPECT_EQ(&found->channel.heard(),
            &admissions.admitted.at("6c2c1b75-bc4d-4c8f-8e9f-7c2b3a4d5e6f").channel.heard());

  const Seated seated = admissions.seated("J", "D", "mine");
  EXPECT_FALSE(seated.taken);
  EXPECT_EQ(seated.tokens, std::vector<std::string>{"5b1b0a64-ab3c-4b7e-9d8e-6b1a2f3c4d5e"});
  // An exchange that is seating J in D makes the place taken for other exchanges, but not for
  // itself and not for decision E.
  exchange("theirs", Asked{Asked::Seating{"J", kStart}});
  EXPECT_TRUE(admissions.seated("J", "D", "mine").taken);
  EXPECT_FALSE(admissions.seated("J", "D", "theirs").taken);
  EXPECT_FALSE(admissions.seated("J", "E", "mine").taken);

  // Only J's admission to D goes, and it is handed back to the caller; J in E and K in D stay.
  const auto dropped = admissions.drop_earlier("J", "D");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].first, "5b1b0a64-ab3c-4b7e-9d8e-6b1a2f3c4d5e");
  EXPECT_EQ(admissions.admitted.size(), 2u);
  EXPECT_EQ(admissions.admitted.at("6c2c1b75-bc4d-4c8f-8e9f-7c2b3a4d5e6f").judge, "J");
  EXPECT_EQ(admissions.admitted.at("7d3d2c86-cd5e-4d90-9fa0-8d3c4b5e6f70").decision, "D");

  struct Case {
    Ask ask;
    std::optional<std::string_view> refusal;
  };
  // Each ask is checked as J admitted to D. The blob ask passes although its lease text mentions
  // E, and "DD" is refused because the whole decision id must match, not just its start.
  const std::vector<Case> cases = {
      {Ask{Ask::Next{"D", "K", {}}}, kAnotherJudgesName},
      {Ask{Ask::Next{"D", "J", {}}}, std::nullopt},
      {Ask{Ask::Next{"E", "J", {}}}, kAnotherDecision},
      {Ask{Ask::Blob{"a lease of E", "not even a hash"}}, std::nullopt},
      {Ask{Ask::Standing{"E"}}, kAnotherDecision},
      {Ask{Ask::Standing{"D"}}, std::nullopt},
      {Ask{Ask::Join{"DD", {}, "", {}}}, kAnotherDecision},
  };
  for (const Case& c : cases) EXPECT_EQ(admitted_to(c.ask, "J", "D"), c.refusal) << c.ask.kind_name();
}

}  // namespace
}  // namespace parimonde::network::host

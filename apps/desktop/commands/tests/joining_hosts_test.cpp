// The joining rows against real hosts: nodes of one process, each with its own workspace
// and state, the host node running the real host server on loopback over the real
// hosting side, whose asks are logged and, where a case needs it, answered in its place.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "apps/desktop/commands/testing/nodes.hpp"
#include "apps/desktop/joining/admission.hpp"
#include "apps/desktop/joining/attempt.hpp"
#include "apps/desktop/joining/connection.hpp"
#include "network/join/tests/scripted.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/messages.hpp"

namespace parimonde::desktop::commands {
namespace {

using namespace std::chrono_literals;
using comparators::Lease;
using comparators::Sense;
using comparators::serve::Ask;
using comparators::serve::Reply;
using testing::HostNode;
using testing::Logged;
using testing::Node;

// The refusal tests compare against these two prefixes. What follows kUnreachable is the
// connection's own error text, so those checks match the start only.
constexpr std::string_view kUnexpected = "refused the host said something unexpected: ";
constexpr std::string_view kUnreachable = "refused could not reach the host: ";

std::string where(const std::string& host, std::uint16_t port) {
  return R"({"host":")" + host + R"(","port":)" + std::to_string(port) + "}";
}

// Waits, bounded, until `ready` holds.
template <class Ready>
bool eventually(Ready ready) {
  // The deadline is fixed once, before the first check, and `ready` runs again about every
  // millisecond, so it must bear being called many times.
  for (const auto until = std::chrono::steady_clock::now() + testing::kPatience;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms))
    if (ready()) return true;
  // Running out of time is reported, not asserted, so callers wrap the call in ASSERT_TRUE.
  return false;
}

// A gate a script waits at until the test opens it; it says when something arrived there.
struct Gate {
  // Each promise stands before the future taken from it, because members are initialised in
  // declaration order. The futures are shared so that they can be waited on more than once.
  std::promise<void> arrived_promise;
  std::shared_future<void> arrived = arrived_promise.get_future().share();
  std::promise<void> open_promise;
  std::shared_future<void> opened = open_promise.get_future().share();
  std::atomic<bool> passed{false};

  // In the script: the first caller signals and waits; later ones pass.
  void pass() {
    // exchange hands back the old value, so just one caller sees false even when several arrive
    // together. A second set_value on the same promise would throw.
    if (passed.exchange(true)) return;
    arrived_promise.set_value();
    // The wait is bounded: if the test never opens the gate, the script records a failure and goes
    // on instead of hanging the host.
    EXPECT_EQ(opened.wait_for(testing::kPatience), std::future_status::ready);
  }
  void wait_arrival() {
    // A fatal failure here returns from this helper only; the calling test still runs its next
    // line.
    ASSERT_EQ(arrived.wait_for(testing::kPatience), std::future_status::ready);
  }
  // Call it once per gate, since setting the promise twice throws.
  void open() { open_promise.set_value(); }
};

// Gives each test a fresh host offering dec-1 with five candidates, and two judges who have not
// joined yet. Nothing carries over between tests, as the fixture is built anew for each one.
class Machines : public ::testing::Test {
 protected:
  Machines() {
    host.add_decision("dec-1", "Coffee");
    // Each text is 12 bytes long ("notes on " is 9, "c-1" is 3). The comparison test relies on
    // this for its size of 12 and its fetched total of 24, so changing the wording changes those
    // numbers.
    for (const char* c : {"c-1", "c-2", "c-3", "c-4", "c-5"})
      host.add_text_candidate("dec-1", c, std::string("notes on ") + c);
    // The offer is made once all five candidates are in, and the offers test expects that count in
    // the list.
    host.offer("dec-1", "Coffee");
  }

  // The lease id of a comparison answer.
  static std::string lease_of(const std::string& answer) {
    // Searches the raw text instead of parsing it: it finds the first "lease":" and takes
    // everything up to the next quote. A refusal or a wait has no such key and gives an empty
    // string, which is why callers check for emptiness before using the result.
    const std::string key = R"("lease":")";
    const auto at = answer.find(key);
    if (at == std::string::npos) return "";
    const auto start = at + key.size();
    return answer.substr(start, answer.find('"', start) - start);
  }
  std::string next(Node& judge) { return judge.call("next_comparison"); }
  // `because` is pasted in as raw JSON, so a text reason must bring its own quotes, while the
  // lease and the verdict are quoted here.
  std::string submit(Node& judge, const std::string& lease, const std::string& verdict = "LEFT",
                     const std::string& because = "null") {
    return judge.call("submit_judgement", R"({"lease":")" + lease + R"(","verdict":")" + verdict +
                                              R"(","because":)" + because + "}");
  }
  // Returns a copy, made while the temporary lock is still held, so a test can compare it later
  // without holding up the judge's own calls.
  std::optional<Lease> in_hand(Node& judge) { return *judge.joining->lease.lock().value(); }
  // The asks logged since the admission, as lines.
  std::vector<std::string> lines() { return host.logged->lines(); }

  // The host is declared before the judges, so it is destroyed after them and outlives any
  // connection they still hold.
  HostNode host{"Hana", "inst-hana", "127.0.70.1"};
  Node ann{"Ann", "inst-ann", "127.0.70.2"};
  Node bob{"Bob", "inst-bob", "127.0.70.3"};
};

// ---- offers ----

TEST_F(Machines, OffersAreListedToTheRightCodeAndTheKindsOfFailureAreToldApart) {
  // A running host with nothing on offer answers a right code with an empty list, not with a
  // refusal.
  HostNode empty{"Eve", "inst-eve", "127.0.70.9"};
  EXPECT_EQ(
      ann.call("offered_at", R"({"at":)" + empty.at() + R"(,"code":")" + empty.code() + "\"}"),
      "ok []");
  EXPECT_EQ(ann.call("offered_at", R"({"at":)" + host.at() + R"(,"code":")" + host.code() + "\"}"),
            R"(ok [{"decision":"dec-1","name":"Coffee","candidates":5}])");
  // Here the host was reached and said no, so the refusal carries the host's own words; with the
  // closed port below nobody answers at all.
  EXPECT_EQ(ann.call("offered_at", R"({"at":)" + host.at() + R"(,"code":"WRONG1"})"),
            "refused the host refused: " + std::string(network::pairing::kWrongCode));
  EXPECT_TRUE(ann.call("offered_at", R"({"at":)" + where("127.0.0.1", testing::closed_port()) +
                                         R"(,"code":"WRONG1"})")
                  .starts_with(kUnreachable));
  // Listing offers belongs to the pairing steps, which come before admission, so it leaves nothing
  // in the log of asks.
  EXPECT_TRUE(host.logged->asks().empty());

  // One's own running host is refused before anything is sent: no knock is counted.
  const auto knocks = [&] {
    // Adds up the recorded attempts over every source address, so a knock is noticed whichever
    // loopback address it came from.
    std::size_t n = 0;
    for (const auto& [source, times] : (*host.host.served->sources.lock())->by_address.attempts())
      n += times.size();
    return n;
  };
  // The calls above already knocked on this host, so the later check compares with this count and
  // not with zero.
  const std::size_t before = knocks();
  const std::string code = host.code();
  // The spellings cover the numeric address, the name, the name in mixed case and the bracketed
  // IPv6 loopback. Both commands must recognise each of them.
  for (const std::string& own : {std::string("127.0.0.1"), std::string("localhost"),
                                 std::string("LocalHost"), std::string("[::1]")}) {
    SCOPED_TRACE(own);
    const std::string at = where(own, host.port());
    EXPECT_EQ(host.call("offered_at", R"({"at":)" + at + R"(,"code":")" + code + "\"}"),
              "refused " + std::string(joining::kOwnHost));
    EXPECT_EQ(host.call("join_host", R"({"at":)" + at +
                                         R"(,"decision":"dec-1","senses":["TEXT"],"code":")" +
                                         code + "\"}"),
              "refused " + std::string(joining::kOwnHost));
  }
  // The code was read before the loop, so equality shows that none of the eight refused calls made
  // the host change it.
  EXPECT_EQ(host.code(), code);
  EXPECT_EQ(knocks(), before);
}

// A host of our own making at the pairing steps, which answers the knock as a host does
// and the enquiry with `list`.
class CraftedOffers {
 public:
  explicit CraftedOffers(std::string list)
      : list_(std::move(list)),
        server_([this](network::join::testing::tcp::socket& s,
                       const network::join::testing::Request& r) { answer(s, r); }) {}
  std::uint16_t port() const { return server_.port(); }
  static constexpr std::string_view kCode = "CRAFT1";

 private:
  // Serves a two-step exchange. A knock that can be answered with kCode sets up the channel, and a
  // later enquiry gets the list sealed with it. An enquiry before any knock, an unreadable body or
  // another kind of step falls through to a refusal.
  void answer(network::join::testing::tcp::socket& s, const network::join::testing::Request& r) {
    using network::pairing::Stepped;
    auto step = network::pairing::Step::deserialize(r.body());
    std::optional<Stepped> out;
    if (step)
      if (const auto* knock = std::get_if<network::pairing::Step::Knock>(&step->kind))
        if (auto answered = network::pairing::answer_knock(kCode, knock->pake)) {
          // The channel is kept in a member because each reply closes its connection, so the
          // enquiry arrives as a separate request. A second knock replaces the earlier channel.
          std::lock_guard lock(mutex_);
          channel_.emplace(answered->answered.channel);
          out = Stepped{
              Stepped::Answered{"crafted", answered->pake, answered->commitment, answered->proof}};
        }
    if (step && std::holds_alternative<network::pairing::Step::WhatIsOffered>(step->kind)) {
      std::lock_guard lock(mutex_);
      // The list is sealed exactly as given and never parsed here, so malformed JSON reaches the
      // judge's reader intact.
      if (channel_) out = Stepped{Stepped::Offered{*channel_->seal(list_)}};
    }
    if (!out) out = Stepped{Stepped::Refused{"no"}};
    network::join::testing::raw(
        s, network::join::testing::answer(200, out->serialize(), "Connection: close\r\n"));
  }
  std::string list_;
  std::mutex mutex_;
  std::optional<network::pairing::Agreed> channel_;
  // Declared last so that the list, the mutex and the channel exist before the server can call
  // answer(), and are destroyed only after the server is gone.
  network::join::testing::Scripted server_;
};

TEST_F(Machines, AnOfferListIsReadStrictlyButItsExtraKeysAreDropped) {
  struct Case {
    const char* list;
    const char* answer;  // none: unexpected
  };
  // The first case carries an unknown key, which is dropped. The others are refused: a missing
  // count, a repeated key, a negative count, and a second value after the end of the list.
  const Case cases[] = {
      {R"([{"decision":"d","name":"n","candidates":2,"colour":"red"}])",
       R"(ok [{"decision":"d","name":"n","candidates":2}])"},
      {R"([{"decision":"d","name":"n"}])", nullptr},
      {R"([{"decision":"d","name":"n","candidates":2,"candidates":3}])", nullptr},
      {R"([{"decision":"d","name":"n","candidates":-1}])", nullptr},
      {R"([] [])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // The list is fixed at construction, so every case gets a host of its own.
    CraftedOffers crafted(c.list);
    const std::string got =
        ann.call("offered_at", R"({"at":)" + where("127.0.0.1", crafted.port()) + R"(,"code":")" +
                                   std::string(CraftedOffers::kCode) + "\"}");
    if (c.answer)
      EXPECT_EQ(got, c.answer);
    else
      EXPECT_TRUE(got.starts_with(kUnexpected)) << got;
  }
}

// ---- joining and admission ----

TEST_F(Machines, BothEndsShowTheSameDigitsAndTheWelcomeSaysWhatWasWithheld) {
  const std::string confirming = ann.call(
      "join_host", R"({"at":)" + host.at() +
                       R"(,"decision":"dec-1","senses":["FILES","TEXT","IMAGE"],"code":")" +
                       host.code() + "\"}");
  // The digits are taken from the host's side of the pairing and compared with what the judge was
  // shown. at(0) throws if the request never arrived.
  const auto request = host.pending().at(0);
  EXPECT_EQ(confirming, R"(ok {"digits":")" + request.digits +
                            R"(","decision":"dec-1","at":{"host":"127.0.0.1","port":)" +
                            std::to_string(host.port()) + "}}");
  EXPECT_EQ(request.judge.identity, "Ann");
  EXPECT_EQ(host.previous_of(request.request), std::nullopt);
  // A poll before the host decides leaves the request in place, so it can be polled again after
  // the confirmation.
  EXPECT_EQ(ann.call("admitted_yet"), R"(ok {"state":"waiting"})");

  // Ann asked for three senses and gets one, so the welcome must list the remaining two, FILES and
  // IMAGE, as withheld.
  ASSERT_TRUE(host.confirm(request, std::vector{Sense::Text}));
  const auto question = host.hosted->question("dec-1");
  ASSERT_TRUE(question);
  EXPECT_EQ(ann.call("admitted_yet"),
            R"(ok {"state":"in","joined":{"decision":"dec-1","at":{"host":"127.0.0.1","port":)" +
                std::to_string(host.port()) + R"(},"criterion":")" + question->criterion +
                R"(","criterion_version":)" + std::to_string(question->version) +
                R"(,"withheld":["FILES","IMAGE"]}})");
  // The poll that brought the welcome used the request up, so a further poll has nothing to ask
  // about.
  EXPECT_EQ(ann.call("admitted_yet"), "refused no request is waiting to be confirmed");
}

TEST_F(Machines, OnlyASecondJoinToTheSameBaseAddressCarriesTheReturnProof) {
  ASSERT_TRUE(testing::joined(ann, host, "dec-1").starts_with(R"(ok {"state":"in")"));
  // A second server over the same hosting side. Port 0 lets the system pick a free port, so it
  // differs from the first host in its address alone.
  auto second = network::host::Host::start(host.logged, 0);
  ASSERT_TRUE(second);
  struct Case {
    std::string what;
    std::string at;
    // The server whose code is used and whose pending list is read, as the third case goes to the
    // second server.
    network::host::Served* served;
    bool proof;
  };
  // The seat from the first join is kept under its base address as text. "localhost" reaches the
  // same server but is a different text, so it must not carry the proof.
  const Case cases[] = {
      {"the same address", host.at(), host.host.served.get(), true},
      {"the same machine by name", host.at("localhost"), host.host.served.get(), false},
      {"another port", where("127.0.0.1", second->address.port()), second->served.get(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ann.call("join_host", R"({"at":)" + c.at +
                                          R"(,"decision":"dec-1","senses":["TEXT"],"code":")" +
                                          c.served->codeword()->code + "\"}")
                    .starts_with("ok "));
    std::optional<network::host::Pending> request;
    // The predicate also stores the request it finds, so on success `request` is filled in for the
    // lines below.
    ASSERT_TRUE(eventually([&] {
      auto listed = c.served->pending();
      if (listed && !listed->empty()) request = listed->front();
      return request.has_value();
    }));
    // The exchange is looked up under the lock and erased at the end of the pass, so that front()
    // in the next pass finds the new request and not this one.
    auto admissions = c.served->admissions.lock();
    const auto& waiting = std::get<network::host::Asked::Waiting>(
        (*admissions)->exchanges.at(request->request).asked.state);
    EXPECT_EQ(waiting.previous.has_value(), c.proof);
    (*admissions)->exchanges.erase(request->request);
  }
}

TEST_F(Machines, AfterARefusalTheNextPollFindsNothingWaiting) {
  EXPECT_EQ(ann.call("admitted_yet"), "refused no request is waiting to be confirmed");
  ASSERT_TRUE(ann.call("join_host", R"({"at":)" + host.at() +
                                        R"(,"decision":"dec-1","senses":["TEXT"],"code":")" +
                                        host.code() + "\"}")
                  .starts_with("ok "));
  // The refusal ends the request on the judge's side too: the first poll passes on the host's
  // words, and the second gives the same answer as before any join.
  host.refuse(host.pending().at(0));
  EXPECT_EQ(ann.call("admitted_yet"),
            "refused the host refused: the person hosting did not confirm that request");
  EXPECT_EQ(ann.call("admitted_yet"), "refused no request is waiting to be confirmed");
}

TEST_F(Machines, LeavingWhileAPollIsOutGivesItUpKeepingOnlyTheSeat) {
  ASSERT_TRUE(ann.call("join_host", R"({"at":)" + host.at() +
                                        R"(,"decision":"dec-1","senses":["TEXT"],"code":")" +
                                        host.code() + "\"}")
                  .starts_with("ok "));
  // Confirmed before the poll starts, so the host's answer will be a welcome and the judge must
  // give it up because of the leaving alone.
  ASSERT_TRUE(host.confirm(host.pending().at(0)));
  // Declared outside the block so that the result is collected after the host's lock is released;
  // waiting for it inside would block, as the host could not answer.
  std::future<std::string> poll;
  {
    // The host answers the poll only once the window has left.
    auto held = host.host.served->admissions.lock();
    poll = ann.start("admitted_yet");
    // A use count above one means the running poll has taken its own share of the pairing, so the
    // leave below really falls in the middle of a poll.
    ASSERT_TRUE(eventually([&] {
      auto asking = ann.joining->asking.lock();
      return asking && **asking && (**asking)->pairing.use_count() > 1;
    }));
    // This must return while the host is still locked, so leaving cannot depend on the poll
    // finishing first.
    EXPECT_EQ(ann.call("leave"), "ok null");
  }
  EXPECT_EQ(Node::wait(std::move(poll)), R"(ok {"state":"given_up"})");
  EXPECT_EQ(*ann.joining->connection.lock().value(), nullptr);
  // The seat is kept although no connection is, filed under the base address that a later join to
  // this host would use.
  EXPECT_NE((*ann.joining->seats.lock())->find("http://127.0.0.1:" + std::to_string(host.port())),
            nullptr);
  EXPECT_EQ(next(ann), "refused not joined to a decision");
}

TEST_F(Machines, AJoinRefusedBeforeReleaseKeepsWhatWasHeldAndOneFailingAfterGaveThePairBack) {
  Node nameless{"", "inst-none", "127.0.70.4"};
  // A lease planted by hand, with no connection behind it, shows whether the refused join touched
  // what was held.
  Lease kept;
  kept.id = "L-kept";
  *nameless.joining->lease.lock().value() = kept;
  EXPECT_EQ(nameless.call("join_host", R"({"at":)" + host.at() +
                                           R"(,"decision":"dec-1","senses":["TEXT"],"code":")" +
                                           host.code() + "\"}"),
            "refused this installation needs a name before it can join anything");
  // The session number has not moved, so the refusal came before the join began to replace
  // anything.
  EXPECT_EQ(nameless.joining->session.load(), 0u);
  EXPECT_EQ(in_hand(nameless), kept);

  // A host judging elsewhere keeps that connection when it tries to join itself.
  HostNode elsewhere{"Ed", "inst-ed", "127.0.70.5"};
  // The host becomes a judge at another host here. Two candidates are the fewest that can form a
  // pair.
  elsewhere.add_decision("dec-9", "Tea");
  elsewhere.add_text_candidate("dec-9", "t-1", "green");
  elsewhere.add_text_candidate("dec-9", "t-2", "black");
  elsewhere.offer("dec-9", "Tea");
  ASSERT_TRUE(testing::joined(host, elsewhere, "dec-9").starts_with(R"(ok {"state":"in")"));
  const std::string own = host.call(
      "join_host", R"({"at":)" + host.at() + R"(,"decision":"dec-1","senses":["TEXT"],"code":")" +
                       host.code() + "\"}");
  EXPECT_EQ(own, "refused " + std::string(joining::kOwnHost));
  EXPECT_NE(*host.joining->connection.lock().value(), nullptr);

  ASSERT_TRUE(testing::joined(ann, host, "dec-1").starts_with(R"(ok {"state":"in")"));
  const std::string lease = lease_of(next(ann));
  ASSERT_FALSE(lease.empty());
  // This join passes the local checks, so the old pair is released before the new address is
  // tried. The later failure does not bring it back: the lease and the connection are both gone.
  EXPECT_TRUE(ann.call("join_host", R"({"at":)" + where("127.0.0.1", testing::closed_port()) +
                                        R"(,"decision":"dec-1","senses":["TEXT"],"code":")" +
                                        host.code() + "\"}")
                  .starts_with(kUnreachable));
  EXPECT_EQ(lines().back(), "give_up " + lease);
  EXPECT_EQ(*ann.joining->connection.lock().value(), nullptr);
  EXPECT_EQ(in_hand(ann), std::nullopt);
}

// ---- the next comparison ----

class Joined : public Machines {
 protected:
  // Forgetting the log after the join lets the tests below compare it from its first line. A fatal
  // failure here makes gtest skip the test body.
  void SetUp() override {
    ASSERT_TRUE(testing::joined(ann, host, "dec-1").starts_with(R"(ok {"state":"in")"));
    host.logged->forget();
  }
  // A script answering asks of one kind in place of the host.
  template <class Kind>
  static Logged::Script answering(std::function<std::optional<Reply>(const Kind&)> reply) {
    // An empty result lets the ask go on to the real host. That happens for the other kinds of
    // ask, and also when `reply` itself returns nothing, so a script can step in for just some
    // asks of its kind.
    return [reply](const Ask& ask) -> std::optional<Reply> {
      if (const auto* k = std::get_if<Kind>(&ask.kind)) return reply(*k);
      return std::nullopt;
    };
  }
};

TEST_F(Joined, APairComesWithEachSidesMaterialListedAndThePairInHandGoesBackFirst) {
  const std::string first = next(ann);
  const std::string lease = lease_of(first);
  ASSERT_FALSE(lease.empty()) << first;
  const auto held = in_hand(ann);
  ASSERT_TRUE(held);
  EXPECT_TRUE(first.starts_with(
      R"(ok {"state":"comparison","lease":")" + lease + R"(","criterion":")" + held->criterion +
      R"(","criterion_version":)" + std::to_string(held->criterion_version) +
      R"(,"slice":["TEXT"],"left":{"candidate":")" + held->left + "\""))
      << first;
  for (const std::string& side : {held->left, held->right}) {
    const std::string material = R"("material":[{"called":")" + side + R"(.txt","key":")";
    EXPECT_NE(first.find(material), std::string::npos) << side;
  }
  // Text is drawn, so its bytes come with the pair.
  EXPECT_NE(first.find(R"("sense":"TEXT","size":12,"source":"data:text/plain;base64,)"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find(R"(","already_held":false,"on_open":false,"runs":false}])"),
            std::string::npos)
      << first;
  // Two texts of 12 bytes each make 24, all of it from the host and none from peers.
  EXPECT_TRUE(first.ends_with(R"(,"fetched":24,"from_peers":0})")) << first;
  EXPECT_EQ((*ann.joining->holdings.lock())->size(), 2u);

  // The host takes the pair back but answers as if it had not.
  host.logged->script(answering<Ask::GiveUp>([&](const Ask::GiveUp& g) {
    (void)host.hosted->answer(Ask{g}, network::host::Asker{"inst-ann", "dec-1"});
    // The real host has already taken the pair back through the direct call above, so the pair is
    // free again. The judge sees a refusal all the same and must go on to ask for the next pair.
    return Reply{Reply::Refused{"no such lease"}};
  }));
  const std::string second = lease_of(next(ann));
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, lease);
  // The first round fetches a blob for each side. The second has evidence lines but no blob, which
  // fits the returned pair being dealt again with both texts already in the judge's holdings.
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"next", "evidence " + held->left, "blob",
                                      "evidence " + held->right, "blob", "give_up " + lease,
                                      "next", "evidence " + in_hand(ann)->left,
                                      "evidence " + in_hand(ann)->right}));
}

TEST_F(Joined, AWaitCarriesTheStandingOrNullWhenTheStandingAskFails) {
  // Only the ask for a pair is replaced, so the standing comes from the real host, where nothing
  // has been settled yet.
  host.logged->script(answering<Ask::Next>(
      [](const Ask::Next&) { return Reply{Reply::Wait{"every pair is out"}}; }));
  EXPECT_TRUE(next(ann).starts_with(
      R"(ok {"state":"wait","because":"every pair is out","standing":{"settled":0,)"));
  // Now the standing is refused as well. The wait must still be told, with null in its place, and
  // not turn into a refusal.
  host.logged->script([](const Ask& ask) -> std::optional<Reply> {
    if (std::holds_alternative<Ask::Next>(ask.kind)) return Reply{Reply::Wait{"every pair is out"}};
    if (std::holds_alternative<Ask::Standing>(ask.kind)) return Reply{Reply::Refused{"no"}};
    return std::nullopt;
  });
  EXPECT_EQ(next(ann), R"(ok {"state":"wait","because":"every pair is out","standing":null})");
  EXPECT_EQ(in_hand(ann), std::nullopt);
}

TEST_F(Joined, RepliesOtherThanAPairAreToldWithoutTheirSecrets) {
  struct Case {
    Reply reply;
    std::string answer;
  };
  // The first two are well-formed replies of the wrong kind and count as unexpected; the third is
  // the host's own refusal. The whole text is compared, so the token could not slip into the
  // second message unnoticed.
  const Case cases[] = {
      {Reply{Reply::Recorded{false}},
       std::string(kUnexpected) + "expected a pair, got Recorded { crosscheck: false }"},
      {Reply{Reply::Joined{"secret-token-1", {Sense::Text}, "Which?", 2}},
       std::string(kUnexpected) +
           R"(expected a pair, got Joined { token: (withheld), senses: [Text], criterion: "Which?", criterion_version: 2 })"},
      {Reply{Reply::Refused{"this host is not offering that decision"}},
       "refused the host refused: this host is not offering that decision"},
  };
  for (const Case& c : cases) {
    host.logged->script(answering<Ask::Next>([&](const Ask::Next&) { return c.reply; }));
    EXPECT_EQ(next(ann), c.answer);
    EXPECT_EQ(in_hand(ann), std::nullopt);
  }
}

TEST_F(Joined, APairLandingWhileTheJudgeLeavesGoesStraightBack) {
  Gate gate;
  // The gate only delays the ask. Once it opens, the empty result lets the real host deal a real
  // pair to a judge who has already left.
  host.logged->script([&](const Ask& ask) -> std::optional<Reply> {
    if (std::holds_alternative<Ask::Next>(ask.kind)) gate.pass();
    return std::nullopt;
  });
  auto asked = ann.start("next_comparison");
  // Without this wait the leave could come before the request was sent, and no pair would land
  // late.
  gate.wait_arrival();
  EXPECT_EQ(ann.call("leave"), "ok null");
  gate.open();
  EXPECT_EQ(Node::wait(std::move(asked)), "refused not joined to a decision");
  const auto log = lines();
  // Exactly two lines: the ask, then the return of the pair. The lease id never reached the test,
  // so only its start is checked.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "next");
  EXPECT_TRUE(log[1].starts_with("give_up L-")) << log[1];
  EXPECT_EQ(in_hand(ann), std::nullopt);
  // The host has no pair marked as handed out, so the return took effect there and was not merely
  // sent.
  EXPECT_TRUE((*host.hosted->desks.lock())->handed.empty());
}

TEST_F(Joined, ARightSideThatFailsKeepsTheLeaseUntilTheNextCallGivesItBack) {
  std::atomic<int> evidence{0};
  // The left side is asked for first, so the second evidence ask is the right one. The first is
  // let through to the real host.
  host.logged->script(answering<Ask::Evidence>([&](const Ask::Evidence&) -> std::optional<Reply> {
    if (++evidence == 2) return Reply{Reply::Refused{"that candidate is not in this pair"}};
    return std::nullopt;
  }));
  EXPECT_EQ(next(ann), "refused the host refused: that candidate is not in this pair");
  const auto kept = in_hand(ann);
  ASSERT_TRUE(kept);
  // Removes the script, so the second call runs against the real host alone.
  host.logged->script(nullptr);
  host.logged->forget();
  ASSERT_FALSE(lease_of(next(ann)).empty());
  EXPECT_EQ(lines().at(0), "give_up " + kept->id);
  EXPECT_EQ(lines().at(1), "next");
}

TEST_F(Joined, EachSidesMaterialIsListedWithoutItsBytesAndAnswersForAnotherCandidateFail) {
  using comparators::serve::Holding;
  // Added letters make the four keys differ, so the holdings can be counted as four below.
  const std::string hash(64, 'a');
  // The same name under two senses shows that the sense matters: page.html as TEXT is neither
  // on_open nor runs, while as FILES it is both. README as FILES is on_open but does not run, and
  // the image is neither.
  const std::vector<Holding> holdings = {{hash, 10, "page.html", Sense::Text},
                                         {hash + "b", 20, "page.html", Sense::Files},
                                         {hash + "c", 30, "README", Sense::Files},
                                         {hash + "d", 40, "Scan.JPG", Sense::Image}};
  std::atomic<bool> astray{false};
  host.logged->script([&](const Ask& ask) -> std::optional<Reply> {
    if (std::holds_alternative<Ask::Next>(ask.kind))
      return Reply{Reply::Comparison{
          Lease{"L-crafted", "c-1", "c-2", "Coffee", 1, {Sense::Text}, "inst-ann", "Ann", 0}}};
    if (const auto* e = std::get_if<Ask::Evidence>(&ask.kind))
      return Reply{Reply::Evidence{astray ? "c-9" : e->candidate,
                                   {Sense::Text},
                                   support::json::Value(),
                                   e->candidate == "c-1" ? holdings : std::vector<Holding>{}}};
    // The made-up contents are held back as too large, so each stays listed without bytes.
    if (std::holds_alternative<Ask::Blob>(ask.kind))
      return Reply{Reply::Refused{"that file is too large to send whole; ask for it in pieces"}};
    // The give_up for L-crafted at the start of the second call goes to the real host, which never
    // dealt that lease. The call is still expected to get as far as the evidence.
    return std::nullopt;
  });
  const std::string listed = next(ann);
  const std::string h(64, 'a');
  EXPECT_NE(
      listed.find(
          R"("left":{"candidate":"c-1","body":null,"material":[)"
          R"({"called":"page.html","key":")" +
          h +
          R"(","sense":"TEXT","size":10,"source":null,"already_held":false,"on_open":false,"runs":false},)"
          R"({"called":"page.html","key":")" +
          h +
          R"(b","sense":"FILES","size":20,"source":null,"already_held":false,"on_open":true,"runs":true},)"
          R"({"called":"README","key":")" +
          h +
          R"(c","sense":"FILES","size":30,"source":null,"already_held":false,"on_open":true,"runs":false},)"
          R"({"called":"Scan.JPG","key":")" +
          h +
          R"(d","sense":"IMAGE","size":40,"source":null,"already_held":false,"on_open":false,"runs":false}]},)"
          R"("right":{"candidate":"c-2","body":null,"material":[]})"),
      std::string::npos)
      << listed;
  // All four are recorded as holdings although no bytes came for them; the right side adds none.
  EXPECT_EQ((*ann.joining->holdings.lock())->size(), 4u);

  // The host now answers for c-9 whichever candidate is asked about, so the call fails at the left
  // side, c-1.
  astray = true;
  EXPECT_EQ(next(ann),
            std::string(kUnexpected) + "asked for the evidence of c-1 and was sent c-9's");
}

// ---- submitting ----

TEST_F(Joined, AnAnswerNamesItsPairByteForByteOrNothingIsSent) {
  const std::string lease = lease_of(next(ann));
  std::string shouted = lease;
  for (char& c : shouted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The test means nothing unless the id has a lower-case letter to change, so that is checked
  // first.
  ASSERT_NE(shouted, lease);
  host.logged->forget();
  EXPECT_EQ(submit(ann, shouted),
            "refused That pair is no longer in your hands. Your answer was not sent.");
  // The mismatch is caught on the judge's side: nothing reached the host, and the pair stays in
  // hand.
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(in_hand(ann)->id, lease);
}

TEST_F(Joined, AReasonGoesAsWrittenAndABlankOneAsNull) {
  struct Case {
    std::string because;
    std::optional<std::string> sent;
  };
  // Spaces around a real reason are kept, so " x " goes out untrimmed, while a reason made of
  // spaces alone is sent as no reason.
  const Case cases[] = {{R"(" x ")", " x "}, {R"("   ")", std::nullopt}, {"null", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.because);
    const std::string lease = lease_of(next(ann));
    ASSERT_FALSE(lease.empty());
    host.logged->forget();
    EXPECT_EQ(submit(ann, lease, "RIGHT", c.because), R"(ok {"crosscheck":false})");
    const auto asks = host.logged->asks();
    // The log was cleared after the pair arrived, so the single entry is the judgement itself,
    // with no give_up beside it.
    ASSERT_EQ(asks.size(), 1u);
    const auto& judged = std::get<Ask::Judge>(asks[0].kind);
    EXPECT_EQ(judged.judgement,
              (comparators::Judgement{lease, comparators::Verdict::Right, c.sent}));
  }
}

TEST_F(Joined, TheCrosscheckIsPassedOnAndTheLeaseIsThenSpent) {
  const std::string lease = lease_of(next(ann));
  // The host's reply is replaced to force a crosscheck of true; the second submit then finds no
  // lease left in hand.
  host.logged->script(
      answering<Ask::Judge>([](const Ask::Judge&) { return Reply{Reply::Recorded{true}}; }));
  EXPECT_EQ(submit(ann, lease), R"(ok {"crosscheck":true})");
  EXPECT_EQ(submit(ann, lease), "refused no comparison to answer");
}

TEST_F(Joined, AnAnswerThatCouldNotBeSentCanBeSentAgain) {
  const std::string lease = lease_of(next(ann));
  // Holding this share keeps the working connection alive while another stands in its place, so it
  // can be put back below.
  const std::shared_ptr<joining::Connection> real = *ann.joining->connection.lock().value();
  std::string token;
  {
    // The token is read from the host's own table of admissions, by Ann's installation id, to
    // build a connection that differs in its address alone.
    auto admissions = host.host.served->admissions.lock();
    for (const auto& [t, admitted] : (*admissions)->admitted)
      if (admitted.judge == "inst-ann") token = t;
  }
  ASSERT_FALSE(token.empty());
  // The same admission, at an address where nothing listens any more.
  *ann.joining->connection.lock().value() = std::make_shared<joining::Connection>(
      "http://127.0.0.1:" + std::to_string(testing::closed_port()), real->decision(), token,
      real->client(), real->channel(), real->admission());
  EXPECT_TRUE(submit(ann, lease).starts_with(kUnreachable));
  // A failed send must not use up the lease, or the second submit below would have nothing to
  // answer.
  EXPECT_EQ(in_hand(ann)->id, lease);
  *ann.joining->connection.lock().value() = real;
  EXPECT_EQ(submit(ann, lease), R"(ok {"crosscheck":false})");
  EXPECT_EQ(in_hand(ann), std::nullopt);
}

TEST_F(Joined, ARefusalWhileANewerPairIsHeldGivesTheAnsweredOneBack) {
  const std::string lease = lease_of(next(ann));
  Gate gate;
  // While the judgement waits at the gate, the same script goes on answering the asks for a pair
  // and its evidence, so Ann can be handed L-newer before her first answer is settled.
  host.logged->script([&](const Ask& ask) -> std::optional<Reply> {
    if (std::holds_alternative<Ask::Judge>(ask.kind)) {
      gate.pass();
      return Reply{Reply::Refused{"no such lease"}};
    }
    if (std::holds_alternative<Ask::Next>(ask.kind))
      return Reply{Reply::Comparison{
          Lease{"L-newer", "c-1", "c-2", "Coffee", 1, {Sense::Text}, "inst-ann", "Ann", 0}}};
    if (const auto* e = std::get_if<Ask::Evidence>(&ask.kind))
      return Reply{Reply::Evidence{e->candidate, {Sense::Text}, support::json::Value(), {}}};
    return std::nullopt;
  });
  auto answer = ann.start("submit_judgement", R"({"lease":")" + lease + R"(","verdict":"LEFT"})");
  gate.wait_arrival();
  EXPECT_EQ(lease_of(next(ann)), "L-newer");
  // Cleared before the gate opens, so what follows in the log was caused by the refusal and not by
  // the ask for the newer pair.
  host.logged->forget();
  gate.open();
  EXPECT_EQ(Node::wait(std::move(answer)), "refused the host refused: no such lease");
  // The refused lease is no longer the one in hand, so it is given back by its own id, and L-newer
  // must stay untouched.
  EXPECT_EQ(lines(), (std::vector<std::string>{"give_up " + lease}));
  EXPECT_EQ(in_hand(ann)->id, "L-newer");
}

// ---- two judges, end to end ----

TEST_F(Machines, TwoJudgesJudgeATextDecisionUntilTheHostsRankingIsATotalOrder) {
  ASSERT_TRUE(testing::joined(ann, host, "dec-1").starts_with(R"(ok {"state":"in")"));
  ASSERT_TRUE(testing::joined(bob, host, "dec-1").starts_with(R"(ok {"state":"in")"));
  // Both judge by the same true order: the lower candidate id is the better one.
  int answers = 0;
  bool waited_both = false;
  // Five candidates make ten pairs, so 40 rounds leave ample room. If the host kept dealing pairs,
  // the loop would end at the limit and the check after it would fail.
  for (int round = 0; round < 40 && !waited_both; ++round) {
    // Set again in each round and cleared by any judge who gets a pair, so the loop stops only
    // when both are told to wait in the same round.
    waited_both = true;
    for (Node* judge : {&ann, &bob}) {
      const std::string asked = next(*judge);
      if (asked.starts_with(R"(ok {"state":"wait")")) continue;
      waited_both = false;
      const auto held = in_hand(*judge);
      ASSERT_TRUE(held) << asked;
      // Ids compare as text: with c-2 on the left and c-4 on the right the answer is LEFT. Both
      // judges follow this rule, so their answers never contradict each other.
      ASSERT_EQ(submit(*judge, held->id, held->left < held->right ? "LEFT" : "RIGHT"),
                R"(ok {"crosscheck":false})");
      ++answers;
    }
  }
  EXPECT_TRUE(waited_both);
  EXPECT_NE(host.call("decision_view", R"({"decision":"dec-1"})")
                .find(R"("status":{"status":"TOTAL_ORDER"})"),
            std::string::npos);
  // Counts a judge's events by the name stored inside the judged_by JSON; the name is bound as ?1.
  const auto by = [&](const std::string& seat) {
    return host.count(
        "SELECT COUNT(*) FROM preference_events WHERE decision_id = 'dec-1' "
        "AND json_extract(judged_by, '$.judge') = ?1",
        seat);
  };
  // Each accepted answer must leave exactly one event, neither lost nor doubled.
  EXPECT_EQ(host.count("SELECT COUNT(*) FROM preference_events WHERE decision_id = 'dec-1'"),
            answers);
  // The two judges' shares add up to the total, so no event is filed under another name. The
  // checks below make sure the work was really shared.
  EXPECT_EQ(by("Ann") + by("Bob"), answers);
  EXPECT_GT(by("Ann"), 0);
  EXPECT_GT(by("Bob"), 0);
}

}  // namespace
}  // namespace parimonde::desktop::commands

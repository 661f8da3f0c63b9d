/*
 * Runs a host inside the test process and talks to it over loopback, checking both the answers and
 * the state behind them. A judge's path is to knock with the code, which opens an exchange and
 * gives both sides a channel, then to offer a sealed request, then to await the decision of the
 * host's user. Three locks guard what the tests look at: the code with its log of knocks, the
 * admissions with their exchanges, and the tallies by source. A test that takes one lets it go
 * before its next step, since the server needs the same state to answer.
 */
#include "network/host/pair.hpp"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "network/host/tests/judges.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/peer_keys.hpp"

namespace parimonde::network::host {
namespace {

using namespace std::chrono_literals;
using comparators::serve::Ask;
using comparators::serve::Reply;
using testing::Knock;
using testing::refusal;
using testing::Step;
using testing::Stepped;

std::string unexpected(std::string_view text) {
  return NetworkError::unexpected(std::string(text)).message();
}

// Offers "dec-1" and "dec-2"; counts the questions asked.
struct Offering final : Hosting {
  std::atomic<int> questions{0};
  std::vector<std::pair<std::string, pairing::PeerSecret>> secrets;
  std::vector<Offer> offered() override { return {{"dec-1", "Logos", 3}, {"dec-2", "Chairs", 2}}; }
  std::optional<Question> question(std::string_view decision) override {
    ++questions;
    if (decision != "dec-1" && decision != "dec-2") return std::nullopt;
    return Question{"Which is better?", 1};
  }
  Reply answer(Ask, std::optional<Asker>) override { return Reply{Reply::Recorded{false}}; }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override {
    return secrets;
  }
};

// Each test gets a host of its own on a port the system picks. The order of members matters:
// `host` is built from `hosting` and its clock reads `offset`, so both must be declared before it,
// and both outlive it because members are destroyed in reverse.
struct Pairing : ::testing::Test {
  std::atomic<std::int64_t> offset{0};  // seconds moved past the real monotonic clock
  std::shared_ptr<Offering> hosting = std::make_shared<Offering>();
  Host host = [this] {
    Clocks clocks;
    clocks.monotonic = [this] { return std::chrono::steady_clock::now() + offset.load() * 1s; };
    auto started = Host::start_limited(hosting, 0, Limits{}, clocks);
    EXPECT_TRUE(started);
    return std::move(*started);
  }();
  std::uint16_t port = host.address.port();

  std::string code() { return host.served->codeword()->code; }
  Stepped step(const Step& s, const std::string& from = "127.0.0.2") {
    return testing::step(port, from, s);
  }
  // `code()` is read before the knock is sent, so a knock that makes the server replace the code
  // is still made with the old one.
  Knock knock(const std::string& from = "127.0.0.2") { return testing::knock(port, from, code()); }
  std::size_t exchanges() { return (*host.served->admissions.lock())->exchanges.size(); }
  std::size_t knocks() { return host.served->codeword()->knocks.size(); }
  // Attempts held against one address. A source whose last attempt is taken back is dropped from
  // the map, so a missing key reads as 0.
  std::size_t tallied(const std::string& from) {
    auto sources = host.served->sources.lock();
    const auto& a = (*sources)->by_address.attempts();
    const auto it = a.find(boost::asio::ip::make_address(from));
    return it == a.end() ? 0 : it->second.size();
  }
  // Returns a copy, because the lock is a temporary that ends with the statement. Throws when the
  // exchange is gone or is not Waiting, which fails the test.
  Asked::Waiting waiting(const std::string& exchange) {
    return std::get<Asked::Waiting>(
        (*host.served->admissions.lock())->exchanges.at(exchange).asked.state);
  }
};

TEST_F(Pairing, KnocksAreCountedAndTakenBackOnlyForMalformedOnesAndProofs) {
  EXPECT_EQ(refusal(step(Step{Step::Begin{"dec-1", "x"}})), kOtherVersion);
  EXPECT_EQ(tallied("127.0.0.2"), 0u);

  // A pake that is not base64, or not a message of the exchange, is taken back.
  EXPECT_EQ(refusal(step(Step{Step::Knock{"not base64!"}})), unexpected(pairing::kNotBase64));
  EXPECT_EQ(refusal(step(Step{Step::Knock{pairing::encode(std::vector<std::uint8_t>(33, 0))}})),
            unexpected(pairing::kNotPairingMessage));
  EXPECT_EQ(tallied("127.0.0.2"), 0u);
  EXPECT_EQ(knocks(), 0u);

  for (int i = 0; i < 5; ++i) ASSERT_TRUE(knock().knocked) << i;
  EXPECT_EQ(knocks(), 5u);
  const Knock sixth = knock();
  EXPECT_EQ(refusal(sixth.answer), kBusy);
  EXPECT_EQ(exchanges(), 5u);
  // The refused sixth leaves both the table and the code's log at 5, so knocks over a source's
  // limit do not count towards the code's 200.
  EXPECT_EQ(knocks(), 5u);
  EXPECT_TRUE(knock("127.0.0.3").knocked);  // another source has its own five

  // A judge that proves the code (its request opens) gets its knock back.
  const Knock k = knock("127.0.0.4");
  ASSERT_EQ(tallied("127.0.0.4"), 1u);
  const auto shown =
      testing::offer(port, "127.0.0.4", k, testing::request(k, "dec-1", testing::judge("j-1")));
  EXPECT_TRUE(std::holds_alternative<Stepped::Showing>(shown.kind)) << refusal(shown);
  EXPECT_EQ(tallied("127.0.0.4"), 0u);
  EXPECT_EQ(knocks(), 6u);
}

TEST_F(Pairing, TheTwoHundredAndFirstKnockOfACodeIsAnsweredUnderANewOne) {
  const std::string first = code();
  const Knock before = knock();
  {
    // Fills the log to 200 by copying its last entry, since real knocks from one source stop at
    // five. The block lets the lock go before the next knock, which has to write to the same log.
    auto word = host.served->pairing_code.lock();
    while ((*word)->knocks.size() < 200) (*word)->knocks.push_back((*word)->knocks.back());
  }
  const Knock after = knock("127.0.0.3");
  EXPECT_FALSE(after.knocked);  // knocked under the old code, the new one answered
  EXPECT_NE(code(), first);
  EXPECT_EQ(knocks(), 1u);
  auto admissions = host.served->admissions.lock();
  EXPECT_EQ((*admissions)->exchanges.at(before.exchange).code, first);
  EXPECT_EQ((*admissions)->exchanges.at(after.exchange).code, code());
}

TEST_F(Pairing, AFullTableEvictsItsOldestOpenExchangeOrRefusesTheKnock) {
  const Knock open = knock();
  {
    auto admissions = host.served->admissions.lock();
    auto& table = (*admissions)->exchanges;
    const Exchange model = table.at(open.exchange);
    // Fills the table to kExchanges with Waiting copies, leaving `open` as the single Open
    // exchange and so the one that can be evicted. Each copy has a code of its own, so no two
    // share one.
    for (int i = 0; table.size() < kExchanges; ++i) {
      Exchange e = model;
      e.asked.state = Asked::Waiting{testing::judge("j"), "000000", std::nullopt, std::nullopt,
                                     (*admissions)->now()};
      e.code = "OTHER" + std::to_string(i);
      table.emplace("w-" + std::to_string(1000 + i), std::move(e));
    }
  }
  const Knock evicting = knock("127.0.0.3");
  ASSERT_TRUE(evicting.knocked) << refusal(evicting.answer);
  EXPECT_EQ(exchanges(), kExchanges);
  EXPECT_FALSE((*host.served->admissions.lock())->exchanges.contains(open.exchange));

  // Now every one is Waiting but the newest: evicted too; then none is Open.
  const Knock again = knock("127.0.0.4");
  ASSERT_TRUE(again.knocked);
  {
    auto admissions = host.served->admissions.lock();
    (*admissions)->exchanges.at(again.exchange).asked.state =
        Asked::Refused{"the person hosting did not confirm that request"};
  }
  // With no Open exchange left, the next knock has nothing to evict. Its refusal leaves no trace:
  // neither the source's tally nor the code's log grows, so the judge can try again without having
  // lost an attempt.
  const std::size_t log = knocks();
  EXPECT_EQ(refusal(knock("127.0.0.5").answer), kBusy);
  EXPECT_EQ(tallied("127.0.0.5"), 0u);
  EXPECT_EQ(knocks(), log);
}

TEST_F(Pairing, OffersAndTheirRefusals) {
  // Sealed under a channel agreed with another code: refused, and the exchange is spent.
  const Knock k = knock();
  // Replacing the code before the second knock gives `other` a channel agreed under a different
  // code. What it seals does not open in the exchange of `k`, just as if the judge had typed the
  // wrong code.
  ASSERT_TRUE(host.served->replace_code());
  const Knock other = knock("127.0.0.3");
  ASSERT_TRUE(other.knocked);
  const Step forged{Step::Offer{
      k.exchange,
      *other.knocked->channel.seal(testing::request(k, "dec-1", testing::judge("j")).serialize())}};
  EXPECT_EQ(refusal(step(forged)), pairing::kWrongCode);
  EXPECT_EQ(refusal(testing::offer(port, "127.0.0.2", k,
                                   testing::request(k, "dec-1", testing::judge("j")))),
            kNotOpen);
  EXPECT_EQ(tallied("127.0.0.2"), 1u);  // the knock stays counted

  // 257 bytes: not on offer, and the hosting interface is not asked.
  const Knock k2 = knock();
  const int asked = hosting->questions;
  EXPECT_EQ(
      refusal(testing::offer(port, "127.0.0.2", k2,
                             testing::request(k2, std::string(257, 'd'), testing::judge("j")))),
      kNotOffering);
  EXPECT_EQ(hosting->questions, asked);
  EXPECT_EQ(refusal(step(Step{Step::Await{k2.exchange}})), kNoLongerWaiting);

  // The judge as stored: identity cut to 64 characters (a two-byte one among them),
  // concurrency lowered to 16, senses sorted without repeats.
  const Knock k3 = knock();
  // 70 characters in 71 bytes go in; 64 characters in 65 bytes come out. A cut at 64 bytes would
  // keep one n fewer.
  comparators::Judge j = testing::judge("j-3", "é" + std::string(69, 'n'));
  j.concurrency = 40;
  j.senses = {comparators::Sense::Text, comparators::Sense::Image, comparators::Sense::Text};
  ASSERT_TRUE(std::holds_alternative<Stepped::Showing>(
      testing::offer(port, "127.0.0.2", k3, testing::request(k3, "dec-1", j)).kind));
  const auto stored = waiting(k3.exchange).judge;
  EXPECT_EQ(stored.identity, "é" + std::string(63, 'n'));
  EXPECT_EQ(stored.concurrency, 16u);
  EXPECT_EQ(stored.senses, (std::vector{comparators::Sense::Text, comparators::Sense::Image}));
  // A nonce that is not 32 bytes: refused, exchange removed.
  const Knock k4 = knock("127.0.0.3");
  auto r = testing::request(k4, "dec-1", testing::judge("j-4"));
  r.nonce = "AAAA";
  EXPECT_EQ(refusal(testing::offer(port, "127.0.0.3", k4, r)), unexpected(pairing::kNotThirtyTwo));
  EXPECT_EQ(refusal(step(Step{Step::Await{k4.exchange}})), kNoLongerWaiting);
}

TEST_F(Pairing, ACodeHoldsAtMostEightWaitingRequests) {
  std::vector<Knock> knocked;
  for (int i = 0; i < 9; ++i) knocked.push_back(knock("127.0.1." + std::to_string(i + 1)));
  for (int i = 0; i < 8; ++i) {
    const auto& k = knocked[i];
    ASSERT_TRUE(std::holds_alternative<Stepped::Showing>(
        testing::offer(port, "127.0.1.1", k,
                       testing::request(k, "dec-1", testing::judge("j" + std::to_string(i))))
            .kind));
  }
  const Knock& ninth = knocked[8];
  EXPECT_EQ(refusal(testing::offer(port, "127.0.1.1", ninth,
                                   testing::request(ninth, "dec-1", testing::judge("j9")))),
            kBusy);
  EXPECT_EQ(refusal(step(Step{Step::Await{ninth.exchange}})), kNoLongerWaiting);
  // Another code's request is not affected.
  ASSERT_TRUE(host.served->replace_code());
  const Knock fresh = knock("127.0.2.1");
  EXPECT_TRUE(std::holds_alternative<Stepped::Showing>(
      testing::offer(port, "127.0.2.1", fresh,
                     testing::request(fresh, "dec-1", testing::judge("j10")))
          .kind));
}

TEST_F(Pairing, AwaitFromOfferToAdmissionAndBeyondARefusal) {
  const Knock k = knock();
  EXPECT_EQ(refusal(step(Step{Step::Await{k.exchange}})), kNothingOffered);
  const auto shown =
      testing::offer(port, "127.0.0.2", k, testing::request(k, "dec-1", testing::judge("j-1")));
  const auto digits = k.knocked->digits("dec-1", std::get<Stepped::Showing>(shown.kind).sealed);
  ASSERT_TRUE(digits);
  const auto pending = *host.pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].digits, *digits);
  EXPECT_TRUE(std::holds_alternative<Stepped::Waiting>(step(Step{Step::Await{k.exchange}}).kind));

  const std::string token = testing::confirm(*host.served, k.exchange);
  std::vector<Stepped::Admitted> twice;
  // Awaiting twice shows that being admitted does not spend the exchange: a judge that lost the
  // first answer can ask again.
  for (int i = 0; i < 2; ++i) {
    const auto s = step(Step{Step::Await{k.exchange}});
    ASSERT_TRUE(std::holds_alternative<Stepped::Admitted>(s.kind)) << refusal(s);
    twice.push_back(std::get<Stepped::Admitted>(s.kind));
  }
  EXPECT_NE(twice[0].sealed, twice[1].sealed);  // sealed afresh
  const auto joined = Reply::deserialize(*k.knocked->channel.open(twice[1].sealed));
  ASSERT_TRUE(joined);
  EXPECT_EQ(std::get<Reply::Joined>(joined->kind).token, token);
  EXPECT_TRUE(pairing::PeerSecret::read(*k.knocked->channel.open(*twice[1].peer)));

  // A refusal answers its sentence until 600 s after its last touch.
  const Knock r = knock();
  {
    auto admissions = host.served->admissions.lock();
    (*admissions)->exchanges.at(r.exchange).asked.state = Asked::Refused{"not today"};
  }
  EXPECT_EQ(refusal(step(Step{Step::Await{r.exchange}})), "not today");
  // 601 s from here is more than 600 s after the await just answered, which was the last touch.
  // The code itself, good for 14400 s, is still in force, so it plays no part in the refusal.
  offset = 601;
  EXPECT_EQ(refusal(step(Step{Step::Await{r.exchange}})), kNoLongerWaiting);
}

// A judge admitted to a decision keeps its seat name when it proves the earlier seat; a
// request under its id without that proof is seated under a name of its own.
TEST_F(Pairing, AReturningJudgeKeepsItsSeatOnlyWithTheProofOfIt) {
  const Knock first = knock();
  testing::offer(port, "127.0.0.2", first, testing::request(first, "dec-1", testing::judge("j-1")));
  testing::confirm(*host.served, first.exchange);
  (*host.served->admissions.lock())->seat("dec-1", "j-1", "Reviewer");

  const Knock proving = knock();
  // The proof is made in the new channel from the seat of the first one, so it needs both.
  // `forged` puts its own seat in that place, which gives a value of the same making that matches
  // no seat held for the judge.
  const std::string proof = proving.knocked->channel.replacing(first.knocked->channel.seat());
  const Knock bare = knock();
  const Knock forged = knock();
  const std::string wrong = forged.knocked->channel.replacing(forged.knocked->channel.seat());
  for (const auto& [k, previous, seated] :
       std::vector<std::tuple<const Knock*, std::optional<std::string>, std::string>>{
           {&proving, proof, "Reviewer"},
           {&bare, std::nullopt, "Reviewer (2)"},
           {&forged, wrong, "Reviewer (2)"}}) {
    const auto s = testing::offer(port, "127.0.0.2", *k,
                                  testing::request(*k, "dec-1", testing::judge("j-1"), previous));
    ASSERT_TRUE(std::holds_alternative<Stepped::Showing>(s.kind)) << refusal(s);
    // The request of `bare` still waits when `forged` is named, yet both get "(2)", so a waiting
    // request does not use up a name. `previous` is stored as sent even when it proves nothing;
    // here it is the name that tells the cases apart.
    EXPECT_EQ(waiting(k->exchange).judge.identity, seated);
    EXPECT_EQ(waiting(k->exchange).previous, previous);
  }
}

TEST_F(Pairing, WhatIsOfferedSpendsItsExchange) {
  const Knock k = knock();
  // An object with an unrelated field is accepted as an enquiry. The array `[1]` further down is
  // sealed in the right channel too, but is refused with the same sentence as a wrong code.
  const auto s =
      step(Step{Step::WhatIsOffered{k.exchange, *k.knocked->channel.seal("{\"any\":1}")}});
  ASSERT_TRUE(std::holds_alternative<Stepped::Offered>(s.kind)) << refusal(s);
  const auto offers =
      read_offers(*k.knocked->channel.open(std::get<Stepped::Offered>(s.kind).sealed));
  ASSERT_TRUE(offers);
  EXPECT_EQ(offers->size(), 2u);
  EXPECT_EQ(tallied("127.0.0.2"), 0u);  // proven
  EXPECT_EQ(refusal(testing::offer(port, "127.0.0.2", k,
                                   testing::request(k, "dec-1", testing::judge("j")))),
            kNotOpen);
  // An enquiry that is not one: refused as a wrong code, the knock stays counted.
  const Knock k2 = knock();
  EXPECT_EQ(refusal(step(Step{Step::WhatIsOffered{k2.exchange, *k2.knocked->channel.seal("[1]")}})),
            pairing::kWrongCode);
  EXPECT_EQ(tallied("127.0.0.2"), 1u);
}

TEST_F(Pairing, PeerStepsKeepTheirTableBoundedAndCountNothing) {
  auto own = pairing::Offering::make();
  EXPECT_EQ(refusal(step(Step{Step::Peer{pairing::encode(std::vector<std::uint8_t>(31, 1))}})),
            unexpected(pairing::kNotPublicKey));
  EXPECT_EQ(refusal(step(Step{Step::Peer{pairing::encode(std::vector<std::uint8_t>(32, 0))}})),
            unexpected("that public key contributes nothing to an exchange"));
  hosting->secrets = {{"dec-9", *pairing::PeerSecret::mint()}};
  std::string first;
  for (int i = 0; i < 513; ++i) {
    const auto s = step(Step{Step::Peer{own->public_text()}});
    ASSERT_TRUE(std::holds_alternative<Stepped::Begun>(s.kind)) << refusal(s);
    if (i == 0) first = std::get<Stepped::Begun>(s.kind).exchange;
    // Moves the clock on after the first step and then after every 64 further ones, 9 s in all.
    // `first` is thus older than the rest by at least a second, and eviction has no tie to settle.
    if (i % 64 == 0) offset = offset + 1;  // the first is the oldest
  }
  auto admissions = host.served->admissions.lock();
  EXPECT_EQ((*admissions)->peer_exchanges.size(), kPeerExchanges);
  EXPECT_FALSE((*admissions)->peer_exchanges.contains(first));
  EXPECT_EQ((*admissions)->peer_exchanges.begin()->second.peers.size(), 1u);
  EXPECT_EQ(tallied("127.0.0.2"), 0u);
}

TEST(Clamp, CutsAtCharacters) {
  // `n` counts characters, not bytes: three two-byte letters cut to 2 leave 4 bytes, where a cut
  // at byte 2 would leave one letter. A text no longer than `n` stays as it is.
  for (const auto& [text, n, want] : std::vector<std::tuple<std::string, std::size_t, std::string>>{
           {"abc", 5, "abc"}, {"abc", 3, "abc"}, {"abc", 2, "ab"}, {"éèê", 2, "éè"}, {"", 0, ""}}) {
    std::string t = text;
    clamp(t, n);
    EXPECT_EQ(t, want) << text;
  }
}

}  // namespace
}  // namespace parimonde::network::host

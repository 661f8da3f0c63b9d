// Evidence from other judges' machines first: a host and two other machines' servers on
// loopback, all real host servers, the other machines found by their handles.
#include <mutex>

#include <gtest/gtest.h>

#include "network/host/served.hpp"
#include "network/join/join.hpp"
#include "network/join/testing/paired.hpp"
#include "network/join/tests/run.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/discovery.hpp"
#include "support/sha256.hpp"

namespace parimonde::network::join {
namespace {

using comparators::serve::Ask;
using comparators::serve::Holding;
using comparators::serve::Instance;
using comparators::serve::Reply;
using testing::run;

// The product is reduced first, so byte i is seed plus (7i mod 251): with seed 'a' (97), i = 1
// gives 104 and i = 36 gives 98, since 252 mod 251 is 1. Two seeds give texts of one length that
// differ at each position, and therefore in hash.
std::string content(std::size_t n, char seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i * 7 % 251);
  return out;
}

std::string hash_of(std::string_view bytes) {
  return support::sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// The hash is a label that is not checked against the bytes, so a test can have a server send
// other bytes under the hash that was asked for.
Reply blob(const std::string& hash, std::string_view bytes) {
  return Reply{Reply::Blob{hash, pairing::encode(pairing::as_bytes(bytes))}};
}

// A server whose answers each test sets; it records the kinds it was asked.
struct Scripted final : host::Hosting {
  // Held wherever the methods below touch asked, answers or secrets, since asks arrive from the
  // server while the test reads the record or changes the script.
  std::mutex mutex;
  std::vector<std::string> asked;
  // Until a test sets its own script, each ask is refused.
  std::function<Reply(const Ask&)> answers = [](const Ask&) { return Reply{Reply::Refused{"no"}}; };
  std::vector<std::pair<std::string, pairing::PeerSecret>> secrets;

  std::vector<Offer> offered() override { return {{"dec-1", "Logos", 3}}; }
  std::optional<host::Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return host::Question{"Which is better?", 1};
  }
  // The kind is recorded before the script runs, so refused asks count too. The script is copied
  // under the lock and called outside it: a script may then take its time or use the other methods
  // without deadlock, and answer_with can replace it while a call is still running.
  Reply answer(Ask ask, std::optional<host::Asker>) override {
    std::function<Reply(const Ask&)> answering;
    {
      std::lock_guard lock(mutex);
      asked.emplace_back(ask.kind_name());
      answering = answers;
    }
    return answering(ask);
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override {
    std::lock_guard lock(mutex);
    return secrets;
  }
  std::vector<std::string> heard() {
    std::lock_guard lock(mutex);
    return asked;
  }
  // What was asked after the first `n` asks.
  std::vector<std::string> since(std::size_t n) {
    // The record only grows, so a size taken earlier from heard() is a valid n; a larger n would
    // reach past the end.
    std::lock_guard lock(mutex);
    return {asked.begin() + static_cast<long>(n), asked.end()};
  }
  void answer_with(std::function<Reply(const Ask&)> f) {
    std::lock_guard lock(mutex);
    answers = std::move(f);
  }
};

// Tests give just the instance, and the other members follow in declaration order: hosting has to
// stand before server, which is started with it. Port 0 lets the system pick a free port, so
// several machines run side by side.
struct Machine {
  Instance instance;
  std::shared_ptr<Scripted> hosting = std::make_shared<Scripted>();
  host::Host server = *host::Host::start(hosting, 0);
  std::size_t peer_exchanges() {
    // The temporary that lock() returns lives to the end of the full expression, so the size is
    // read before the lock is let go.
    return (*server.served->admissions.lock())->peer_exchanges.size();
  }
};

// Each test starts with a judge paired with the host for "dec-1" and two machines that hold the
// same pair secret. The constructor body runs once all members exist, so the servers already have
// their ports when it asks for them.
struct Peers : ::testing::Test {
  Peers() {
    Settings s;
    s.source = "127.0.0.8";
    auto p = run(testing::pair_with(
        *host.served, *client(s), "http://127.0.0.1:" + std::to_string(host.address.port()),
        "dec-1",
        {"judge-1", "Reviewer", comparators::JudgeKind::Person, {comparators::Sense::Files}, 2}));
    // Fatal assertions return from the function they are in, which a constructor does not allow,
    // hence EXPECT here.
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    paired = std::move(*p);
    // A machine can be reached when two things agree: it holds the secret of this pairing, and
    // `found` lists its address under the handle made from its instance id. An instance left out
    // of this loop counts as not found.
    for (auto* m : {&laptop, &desktop}) {
      m->hosting->secrets = {{"dec-1", *paired.secret}};
      found[pairing::instance_handle(m->instance.id)] =
          Where{"127.0.0.1", m->server.address.port()};
    }
  }

  // The host knows who holds `hash` and sends it itself when asked.
  void host_holds(const std::string& hash, std::string bytes, std::vector<Instance> machines) {
    // Captured by value, because the script outlives this call and its parameters.
    hosting->answer_with([=](const Ask& ask) {
      if (std::holds_alternative<Ask::WhoHas>(ask.kind)) return Reply{Reply::Held{hash, machines}};
      if (std::holds_alternative<Ask::Blob>(ask.kind)) return blob(hash, bytes);
      return Reply{Reply::Refused{"no"}};
    });
  }
  static void serves(Machine& m, const std::string& hash, std::string bytes) {
    // Content is given for a peer ask alone; a blob ask sent to this machine would be refused.
    m.hosting->answer_with([=](const Ask& ask) {
      if (std::holds_alternative<Ask::Peer>(ask.kind)) return blob(hash, bytes);
      return Reply{Reply::Refused{"no"}};
    });
  }

  // With `present` left empty, all that is wanted is fetched. The lease name can be fixed because
  // no script here looks at it.
  Result<std::vector<Pulled>> fetch(const Join& join, std::vector<Holding> wanted, Found where,
                                    Present present = {}) {
    return run(const_cast<Join&>(join).fetch_preferring_peers(
        "lease-1", std::move(wanted), std::move(present), std::move(where)));
  }

  // Declared before the host that is started with it. Members go in reverse order, so the judge's
  // side in `paired` ends before the servers it talks to.
  std::shared_ptr<Scripted> hosting = std::make_shared<Scripted>();
  host::Host host = *host::Host::start(hosting, 0);
  Machine laptop{{"Laptop", "inst-laptop"}};
  Machine desktop{{"Desktop", "inst-desktop"}};
  Found found;
  testing::Paired paired;
};

TEST_F(Peers, OnlyLargeContentIsAskedOfOtherMachinesFirst) {
  // One byte below the threshold and exactly at it: the threshold itself already counts as large.
  for (const std::size_t size : {kPeerThreshold - 1, kPeerThreshold}) {
    const std::string bytes = content(size, 'a');
    const std::string hash = hash_of(bytes);
    host_holds(hash, bytes, {laptop.instance});
    serves(laptop, hash, bytes);
    // Both rounds share one host, so each looks just at the asks made after this count.
    const auto before = hosting->heard().size();
    auto got =
        fetch(*paired.join, {Holding{hash, size, "a.bin", comparators::Sense::Files}}, found);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].bytes, bytes);
    const auto heard = hosting->since(before);
    if (size < kPeerThreshold) {
      EXPECT_EQ((*got)[0].from, std::nullopt);
      EXPECT_EQ(heard, std::vector<std::string>{"blob"});
    } else {
      EXPECT_EQ((*got)[0].from, "Laptop");
      // A single who_has and no blob: the host named the holder but sent none of the bytes itself.
      EXPECT_EQ(heard, std::vector<std::string>{"who_has"});
    }
  }
}

TEST_F(Peers, WithoutASecretOrAFoundHostTheHostIsAskedAlone) {
  const std::string bytes = content(kPeerThreshold, 'b');
  const std::string hash = hash_of(bytes);
  host_holds(hash, bytes, {laptop.instance});
  serves(laptop, hash, bytes);
  // Differs from the paired join in the missing secret alone; address, token, client and channel
  // are the same.
  const Join secretless(paired.join->base(), "dec-1", paired.token, paired.join->client(),
                        paired.join->channel(), std::nullopt);
  const Holding holding{hash, kPeerThreshold, "b.bin", comparators::Sense::Files};
  for (const auto& [join, where] :
       std::vector<std::pair<const Join*, Found>>{{&secretless, found}, {paired.join.get(), {}}}) {
    const auto before = hosting->heard().size();
    auto got = fetch(*join, {holding}, where);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ((*got)[0].from, std::nullopt);
    // The host is not even asked who holds the content, as the answer could not be used.
    EXPECT_EQ(hosting->since(before), std::vector<std::string>{"blob"});
  }
  EXPECT_TRUE(laptop.hosting->heard().empty());
}

TEST_F(Peers, MachinesThatCannotDeliverArePassedOverSilently) {
  const std::string bytes = content(kPeerThreshold, 'c');
  const std::string hash = hash_of(bytes);
  const Holding holding{hash, kPeerThreshold, "c.bin", comparators::Sense::Files};
  // Not found on the network, then sending other bytes; the third delivers.
  const Instance unknown{"Tablet", "inst-tablet"};
  // The order matters: the two that fail come before the one that delivers, so the fetch has to
  // get past both.
  host_holds(hash, bytes, {unknown, laptop.instance, desktop.instance});
  // Right length and right hash on the label, so the wrong bytes show up only when they are
  // hashed.
  serves(laptop, hash, content(kPeerThreshold, 'x'));
  serves(desktop, hash, bytes);
  auto got = fetch(*paired.join, {holding}, found);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ((*got)[0].from, "Desktop");
  EXPECT_EQ((*got)[0].bytes, bytes);

  // Nobody delivers, or the host will not say who holds it: the host's own bytes.
  serves(desktop, hash, content(kPeerThreshold, 'y'));
  // The host's script from above still stands, so it names the three machines again and then sends
  // the blob itself.
  got = fetch(*paired.join, {holding}, found);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].from, std::nullopt);
  // A refused who_has costs just the detour through other machines. A refused blob, in contrast,
  // ends the call with an error.
  hosting->answer_with([&](const Ask& ask) {
    if (std::holds_alternative<Ask::Blob>(ask.kind)) return blob(hash, bytes);
    return Reply{Reply::Refused{"who_has is not answered here"}};
  });
  got = fetch(*paired.join, {holding}, found);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ((*got)[0].from, std::nullopt);
}

TEST_F(Peers, AKeptChannelIsReusedAndOneThatFailsIsReplacedAtOnce) {
  const std::string bytes = content(kPeerThreshold, 'd');
  const std::string hash = hash_of(bytes);
  const Holding holding{hash, kPeerThreshold, "d.bin", comparators::Sense::Files};
  host_holds(hash, bytes, {laptop.instance});
  serves(laptop, hash, bytes);
  for (int round = 0; round < 2; ++round) {
    auto got = fetch(*paired.join, {holding}, found);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ((*got)[0].from, "Laptop");
  }
  EXPECT_EQ(laptop.peer_exchanges(), 1u);  // one "peer" step for both
  EXPECT_EQ(paired.join->kept_peers().size(), 1u);

  // The machine restarts: it knows the kept channel no more.
  (*laptop.server.served->admissions.lock())->peer_exchanges.clear();
  // The kept channel fails at the laptop, yet the content still comes from there within this one
  // call, not from the host.
  auto got = fetch(*paired.join, {holding}, found);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ((*got)[0].from, "Laptop");
  // The count went from 1 to 0 when cleared, and the new exchange makes it 1 again. The judge
  // likewise still keeps one channel, so the dead one was replaced rather than joined by another.
  EXPECT_EQ(laptop.peer_exchanges(), 1u);
  EXPECT_EQ(paired.join->kept_peers().size(), 1u);
}

TEST_F(Peers, TheHostsAnswerEndsTheCall) {
  // 100 bytes are below the threshold, so the host is asked directly and no machine can stand in
  // for it.
  const std::string bytes = content(100, 'e');
  const std::string hash = hash_of(bytes);
  const Holding holding{hash, 100, "e.bin", comparators::Sense::Files};
  // A refusal, a reply of the wrong kind and bytes that do not match their hash. The last is
  // passed over when a machine sends it, but from the host it is final, as nobody is left to ask.
  const std::vector<std::pair<Reply, NetworkError>> cases = {
      {Reply{Reply::Refused{"That lease has ended."}},
       NetworkError::refused("That lease has ended.")},
      {Reply{Reply::Recorded{false}},
       NetworkError::unexpected("expected bytes, got Recorded { crosscheck: false }")},
      {blob(hash, "other bytes"),
       NetworkError::unexpected("the bytes sent as " + hash + " are not that content")},
  };
  for (const auto& [reply, error] : cases) {
    hosting->answer_with([reply](const Ask&) { return reply; });
    auto got = fetch(*paired.join, {holding}, found);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error) << got.error().message();
  }

  // Nothing missing: no request at all.
  const auto before = hosting->heard().size();
  // The same holding is given twice and reported as present both times, so the result is an empty
  // list and not a failure.
  auto none = fetch(*paired.join, {holding, holding}, found, [](const Holding&) { return true; });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(hosting->heard().size(), before);
}

TEST_F(Peers, HashingFromReadsTheSizesToHash) {
  const Ask ask{Ask::Hashing{"dec-1", {"Laptop", "inst-laptop"}}};
  // Waiting is a proper outcome and loses its sentence; sizes become a set. A refusal and a reply
  // of another kind become errors, the latter quoting the reply's debug text.
  const struct {
    Reply reply;
    Result<Hashing> expected;
  } cases[] = {
      {Reply{Reply::Wait{"still hearing from machines"}}, Hashing{Wait{}}},
      {Reply{Reply::Hashing{{3, 10}}}, Hashing{std::set<std::uint64_t>{3, 10}}},
      {Reply{Reply::Refused{"not gathering."}},
       std::unexpected(NetworkError::refused("not gathering."))},
      {Reply{Reply::Gathered{{1, 2, 3, 4, 5}}},
       std::unexpected(NetworkError::unexpected("expected the sizes to read, got " +
                                                Reply{Reply::Gathered{{1, 2, 3, 4, 5}}}.debug()))},
  };
  for (const auto& c : cases) {
    // Capturing the case by reference works because run() waits for the answer before the loop
    // moves on.
    hosting->answer_with([&](const Ask&) { return c.reply; });
    EXPECT_EQ(run(paired.join->hashing_from(ask)), c.expected) << c.reply.kind_name();
  }
}

}  // namespace
}  // namespace parimonde::network::join

// Leaving, against the real host server on loopback: the joining state holds a real
// connection, paired as the judge side does, and the host's hosting side records what it is
// asked.
#include "apps/desktop/joining/release.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/joining/held_file.hpp"
#include "apps/desktop/joining/session_folder.hpp"
#include "apps/desktop/joining/tests/temporary_folder.hpp"
#include "network/host/served.hpp"
#include "network/join/join.hpp"
#include "network/join/testing/paired.hpp"
#include "network/join/tests/run.hpp"
#include "network/join/tests/scripted.hpp"

namespace parimonde::desktop::joining {
namespace {

namespace fs = std::filesystem;
namespace host = network::host;
namespace join = network::join;
using comparators::serve::Ask;
using comparators::serve::Reply;
using join::testing::run;

// The host's side of these tests: it offers the single decision "dec-1" and notes the give-backs
// it is asked for. The running host calls answer() while a test reads through asked(), so the
// mutex guards the list on both sides.
struct Recording final : host::Hosting {
  std::mutex mutex;
  std::vector<Ask::GiveUp> given_back;
  std::vector<network::Offer> offered() override { return {{"dec-1", "Takes", 2}}; }
  std::optional<host::Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return host::Question{"Which is better?", 1};
  }
  Reply answer(Ask ask, std::optional<host::Asker>) override {
    // Other kinds of ask are answered the same way but not noted, so the list counts give-backs
    // alone.
    if (const auto* g = std::get_if<Ask::GiveUp>(&ask.kind)) {
      std::lock_guard lock(mutex);
      given_back.push_back(*g);
    }
    // The give-back is refused too, so a test that expects release() to succeed also shows that a
    // host's refusal does not hold up leaving.
    return Reply{Reply::Refused{"no such lease"}};
  }
  std::vector<std::pair<std::string, network::pairing::PeerSecret>> joined_secrets() override {
    return {};
  }
  // Hands out a copy made under the lock, so a test can index it while the host goes on answering.
  std::vector<Ask::GiveUp> asked() {
    std::lock_guard lock(mutex);
    return given_back;
  }
};

comparators::Lease lease(const std::string& id) {
  comparators::Lease l;
  l.id = id;
  l.left = "cand-a";
  l.right = "cand-b";
  return l;
}

SharedBytes bytes_of(const std::string& text) { return std::make_shared<const Bytes>(text); }

// A port where nothing listens any more.
std::uint16_t closed_port() {
  // The port is read into the return value before `gone` is destroyed, and its listener ends with
  // it. The number was therefore valid a moment ago and now refuses connections.
  join::testing::Scripted gone([](join::testing::tcp::socket&, const join::testing::Request&) {});
  return gone.port();
}

// Runs a real host on a port the system picks and keeps one joining state beside it. A test calls
// joined() for a paired connection, fill() to load every part of the state that leaving has to
// clear, release(), and then expect_idle() to see that only the seats remain.
class Release : public ::testing::Test {
 protected:
  Release()
      : host(*host::Host::start(hosting, 0)),
        base("http://127.0.0.1:" + std::to_string(host.address.port())) {}

  // Admitted to "dec-1", sending from `source` (the host counts attempts per source).
  std::shared_ptr<Connection> joined(const std::string& source) {
    join::Settings settings;
    settings.source = source;
    comparators::Judge judge{
        "judge-1", "Reviewer", comparators::JudgeKind::Person, {comparators::Sense::Audio}, 1};
    auto paired =
        run(join::testing::pair_with(*host.served, *join::client(settings), base, "dec-1", judge));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed pairing is
    // reported here and the null pointer stops the test at its own ASSERT_TRUE.
    EXPECT_TRUE(paired) << (paired ? "" : paired.error().message());
    if (!paired) return nullptr;
    const auto& join = *paired->join;
    return std::make_shared<Connection>(join.base(), join.decision(), paired->token, join.client(),
                                        join.channel(),
                                        Admission{judge, judge.senses, "Which is better?", 1,
                                                  paired->secret});
  }

  // Everything a session fills, with a file placed in its folder.
  fs::path fill(std::shared_ptr<Connection> connection, std::optional<comparators::Lease> in_hand) {
    *joining.connection.lock().value() = std::move(connection);
    *joining.lease.lock().value() = std::move(in_hand);
    *joining.asking.lock().value() = Asking{nullptr, "dec-1"};
    (*joining.held.lock())->insert("aa", bytes_of("RIFF"));
    (*joining.holdings.lock())
        ->insert_or_assign(
            "aa", comparators::serve::Holding{"aa", 4, "take.wav", comparators::Sense::Audio});
    (**joining.pieces.lock())["aa"].insert(0);
    (void)fetch_lock(joining, "aa");
    (*joining.seats.lock())->keep(base, Seat{});
    // Comes last because it needs the bytes and the holding stored above. The outer result and the
    // optional inside it are both unwrapped: the optional is empty when nothing is held under the
    // key, as the first test sees after leaving.
    return **held_as_file(joining, "aa");
  }

  // Looks at each part of the state that fill() loads. The trace adds the case's name to a
  // failure, since the same checks run for several cases.
  void expect_idle(const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(*joining.connection.lock().value(), nullptr);
    EXPECT_EQ(*joining.lease.lock().value(), std::nullopt);
    EXPECT_FALSE(joining.asking.lock().value()->has_value());
    EXPECT_EQ((*joining.held.lock())->total(), 0u);
    EXPECT_TRUE((*joining.holdings.lock())->empty());
    EXPECT_TRUE((*joining.pieces.lock())->empty());
    EXPECT_TRUE((*joining.fetching.lock())->empty());
    EXPECT_EQ(*joining.folder.lock().value(), std::nullopt);
    // The one thing that must survive: the seat kept for this host's address.
    EXPECT_NE((*joining.seats.lock())->find(base), nullptr);
  }

  // The order of these members matters. The temporary folder comes first, so TMPDIR points into it
  // before anything else is built and it is removed last; `host` is started from `hosting`, and
  // `base` reads the port of `host`, so each must follow the one it uses.
  testing::TemporaryFolder tmp;
  Joining joining;
  gathering::Gathered gathered;
  std::shared_ptr<Recording> hosting = std::make_shared<Recording>();
  host::Host host;
  std::string base;
};

TEST_F(Release, HandsThePairBackOnlyWithBothALeaseAndAConnectionAndLeavesNothingButSeats) {
  const auto connection = joined("127.0.69.1");
  ASSERT_TRUE(connection);
  struct Case {
    const char* what;
    bool connected;
    bool in_hand;
    std::size_t given_back_so_far;
  };
  // The last column is a running total over the whole table, not a count for the case. The first
  // case brings it to 1, and the other three must leave it there, because each lacks the lease,
  // the connection or both.
  const Case cases[] = {
      {"a pair in hand", true, true, 1},
      {"joined, no pair", true, false, 1},
      {"a pair but no connection", false, true, 1},
      {"nothing joined", false, false, 1},
  };
  std::uint64_t session = joining.session.load();
  for (const auto& c : cases) {
    const fs::path placed = fill(c.connected ? connection : nullptr,
                                 c.in_hand ? std::optional(lease("lease-7")) : std::nullopt);
    ASSERT_TRUE(fs::exists(placed)) << c.what;
    ASSERT_TRUE(release(joining, gathered)) << c.what;
    // Leaving moves the session number on by exactly one each time, even when nothing was joined.
    EXPECT_EQ(joining.session.load(), ++session) << c.what;
    // The parent of the placed file is the session's folder, so the folder itself must be gone and
    // not just the file in it.
    EXPECT_FALSE(fs::exists(placed.parent_path())) << c.what;
    expect_idle(c.what);
    const auto asked = hosting->asked();
    // Stops the test on a wrong count, since the next lines index the first entry.
    ASSERT_EQ(asked.size(), c.given_back_so_far) << c.what;
    EXPECT_EQ(asked[0].decision, "dec-1");
    EXPECT_EQ(asked[0].lease, "lease-7");
  }
  EXPECT_EQ(connection.use_count(), 1);  // the state holds it no more

  // Nothing held after leaving, and the next placement makes a new folder.
  EXPECT_EQ(held_as_file(joining, "aa").value(), std::nullopt);
  // Filled only to learn the name of a session folder that the following release() removes, to
  // compare with the one made after it.
  const fs::path before = fill(nullptr, std::nullopt).parent_path();
  ASSERT_TRUE(release(joining, gathered));
  const fs::path after = place_for(joining, "aa", "take.wav")->parent_path();
  EXPECT_NE(after, before);
  EXPECT_EQ(after.parent_path(), tmp.path());
}

TEST_F(Release, OnlyThatDecisionsSecretAndConnectionLeaveTheGatheredCorpora) {
  const auto connection = joined("127.0.69.2");
  ASSERT_TRUE(connection);
  // Shares the first connection's client and channel but is a separate object for another
  // decision, so holding it adds nothing to the use count of `connection` checked at the end.
  const auto other =
      std::make_shared<Connection>("http://127.0.0.1:1", "dec-2", "token", connection->client(),
                                   connection->channel(), Admission{});
  for (const char* decision : {"dec-1", "dec-2"}) {
    gathering::remember_joined(gathered, decision, *network::pairing::PeerSecret::mint());
  }
  gathering::joined_over(gathered, "dec-1", connection);
  gathering::joined_over(gathered, "dec-2", other);
  // With no lease in hand there is nothing to hand back, which leaves the gathered corpora as the
  // only subject here.
  fill(connection, std::nullopt);
  ASSERT_TRUE(release(joining, gathered));
  const auto secrets = gathered.peer_secrets.copy();
  ASSERT_EQ(secrets.size(), 1u);
  EXPECT_EQ(secrets[0].first, "dec-2");
  EXPECT_EQ(gathering::host_of(gathered, "dec-1"), nullptr);
  EXPECT_EQ(gathering::host_of(gathered, "dec-2"), other);
  // Both the joining state and the gathered corpora held a share of this connection. A count of 1
  // means each has let go and only the local variable is left.
  EXPECT_EQ(connection.use_count(), 1);
}

TEST_F(Release, AHostThatCannotBeReachedStillEndsTheSession) {
  const auto connection = joined("127.0.69.3");
  ASSERT_TRUE(connection);
  int asked = 0;
  {
    // One host that has gone away, one that takes the ask and hangs up without a word.
    join::testing::Scripted silent(
        [](join::testing::tcp::socket&, const join::testing::Request&) {});
    for (const std::string& at :
         {"http://127.0.0.1:" + std::to_string(closed_port()), silent.base()}) {
      // A connection that looks joined to "dec-1" but points at the dead address, so the give-back
      // goes there and not to the fixture's host.
      const auto gone = std::make_shared<Connection>(at, "dec-1", "token", connection->client(),
                                                     connection->channel(), Admission{});
      fill(gone, lease("lease-8"));
      ASSERT_TRUE(release(joining, gathered)) << at;
      expect_idle(at.c_str());
    }
    // Copied out because the scripted host lives only until the end of this block.
    asked = silent.requests();
  }
  // The silent host saw the ask once: hanging up without an answer did not lead to a second try.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(hosting->asked().empty());
}

// Pins the order of the steps in release(). The connection and the lease are taken out first, then
// the held bytes are reached, and their poisoned lock ends the call; clearing the holdings,
// removing the folder and asking the host all come later, so none of them has happened.
TEST_F(Release, APoisonedLockStopsThereWithItsSentence) {
  const auto connection = joined("127.0.69.4");
  ASSERT_TRUE(connection);
  const fs::path placed = fill(connection, lease("lease-9"));
  joining.held.lock()->poison();
  auto released = release(joining, gathered);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().message(), "poisoned lock: another task failed inside");
  // The connection and the pair were taken; the rest stays, and nothing was handed back.
  EXPECT_EQ(*joining.connection.lock().value(), nullptr);
  EXPECT_EQ(*joining.lease.lock().value(), std::nullopt);
  EXPECT_FALSE((*joining.holdings.lock())->empty());
  EXPECT_TRUE(fs::exists(placed));
  EXPECT_TRUE(hosting->asked().empty());
}

}  // namespace
}  // namespace parimonde::desktop::joining

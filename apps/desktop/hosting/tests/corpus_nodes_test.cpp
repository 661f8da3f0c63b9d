// Three machines on loopback: a host running the real host server over `Hosted` and two
// judges admitted through pairing, each judge with its own corpus state and its joined
// connection, contributing over it as the command does.
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "apps/desktop/gathering/contribute.hpp"
#include "apps/desktop/gathering/tests/corpus.hpp"
#include "apps/desktop/hosting/tests/hosting_fixture.hpp"
#include "ingest/scanning/manifest_sizes.hpp"
#include "network/host/served.hpp"
#include "network/join/testing/paired.hpp"
#include "network/join/tests/run.hpp"

namespace parimonde::desktop::gathering::testing {
namespace {

using namespace std::chrono_literals;
using ingest::manifest::Manifest;

// Long enough for a loaded machine, short enough to show a fault in a bounded time.
const Waiting kPatient{2400, 50ms};

// One judge's side of the test: its own corpus state, separate from the fixture's `gathered`,
// which is the host's. `join` stays null until `admit` has paired the judge.
struct Judge {
  Instance machine;
  std::shared_ptr<Gathered> gathered = std::make_shared<Gathered>();
  std::shared_ptr<network::join::Join> join;
};

// Adds a real server and two paired judges to the hosting workspace, so a judge's contribution
// crosses loopback while the host's own goes straight into the fixture's `gathered`.
class Nodes : public hosting::testing::Hosting {
 protected:
  void SetUp() override {
    Hosting::SetUp();
    // Port 0 lets the system pick a free port; `admit` reads the chosen one back from
    // `server.address`, so the server has to be started before the judges are admitted.
    auto started = network::host::Host::start(hosted, 0);
    ASSERT_TRUE(started);
    server = std::move(*started);
    admit(j1, "127.0.0.31");
    admit(j2, "127.0.0.32");
  }

  // Paired and confirmed; seated with its machine as a confirmed join does.
  void admit(Judge& judge, const std::string& source) {
    network::join::Settings settings;
    settings.source = source;
    auto client = network::join::client(settings);
    ASSERT_TRUE(client);
    client->patience = {20s, 20s};
    const auto seat = hosting::testing::judge("judge-" + judge.machine.id, {comparators::Sense::Text});
    auto paired = network::join::testing::run(network::join::testing::pair_with(
        *server.served, std::move(*client),
        "http://127.0.0.1:" + std::to_string(server.address.port()), "d1", seat));
    ASSERT_TRUE(paired) << paired.error().message();
    judge.join = paired->join;
    // From here the judge's state reaches the host's corpus of d1 through this connection, so
    // `add_local_folder` on it asks the host instead of gathering locally.
    joined_over(*judge.gathered, "d1", judge.join);
    // Seating the judge with its machine is what makes the host's corpus of d1 wait for that
    // machine's listing.
    ASSERT_EQ(hosting::testing::refusal(join(seat, "d1", judge.machine)), "(recorded)");
  }

  // Runs on a thread of its own because a judge's contribution cannot end until the other awaited
  // machine has listed its files too. The path is copied into the task, but the judge is held by
  // reference and must outlive the future.
  std::future<Result<CorpusView>> contributing(Judge& judge, std::filesystem::path path,
                                               Waiting waiting = kPatient) {
    return std::async(std::launch::async, [&judge, path, waiting] {
      return add_local_folder(*judge.gathered, judge.machine, "d1", path, true, waiting);
    });
  }
  // The host's view of d1.
  CorpusView host_view() {
    auto view = corpus_view(*gathered, "d1");
    EXPECT_TRUE(view);
    return view ? *view : CorpusView{};
  }

  const Instance me{"Host", "inst-host"};
  Judge j1{{"Laptop", "inst-j1"}};
  Judge j2{{"Tablet", "inst-j2"}};
  network::host::Host server;
  support::testing::TempFolder files;
};

// Gives the contribution's result, or ends the whole test program after two minutes.
template <class T>
T bounded(std::future<T> future) {
  if (future.wait_for(120s) != std::future_status::ready) {
    ADD_FAILURE() << "the contribution did not end";
    // A failed assertion would not be enough here: the destructor of a future from `std::async`
    // waits for its thread, so returning would hang on the same stuck contribution.
    std::abort();
  }
  return future.get();
}

TEST_F(Nodes, ThreeMachinesGatherOneCorpusOnTheHostAndEachJudgeSeesItsOwnRows) {
  const std::string shared = content(1000, 'a');
  put(files / "j1/shared.txt", shared);
  put(files / "j1/other.txt", content(1000, 'b'));
  // Growing an empty file fills it with zeros, so the two large files differ in length alone:
  // 8,000,000 bytes here and 8,900,000 on J2.
  std::filesystem::resize_file(put(files / "j1/large.bin", ""), 8'000'000);
  put(files / "j2/copy.txt", shared);
  std::filesystem::resize_file(put(files / "j2/large.bin", ""), 8'900'000);
  put(files / "host/notes.txt", content(500, 'h'));
  put(files / "host/plan.txt", content(2000, 'p'));

  // Both must be under way before either is waited for, since each needs the other's listing. The
  // host is not among the awaited machines, so its folder can follow afterwards.
  auto first = contributing(j1, files / "j1");
  auto second = contributing(j2, files / "j2");
  const auto by_j1 = bounded(std::move(first));
  const auto by_j2 = bounded(std::move(second));
  ASSERT_TRUE(by_j1) << by_j1.error().message();
  ASSERT_TRUE(by_j2) << by_j2.error().message();
  const auto owned = add_local_folder(*gathered, me, "d1", files / "host", true);
  ASSERT_TRUE(owned) << owned.error().message();

  const CorpusView view = host_view();
  // Three machines gave 3 + 2 + 2 = 7 files. `shared.txt` and `copy.txt` have the same bytes,
  // which leaves 6 distinct contents, 1 duplicate and 1000 bytes saved.
  EXPECT_EQ(view.collapsed, (ingest::manifest::Collapsed{3, 7, 6, 1, 1000}));
  // The hashed contents are the shared text, the two large files and `other.txt`, which is hashed
  // because its 1000 bytes match the length of the shared text.
  ASSERT_EQ(view.blobs.size(), 4u);
  EXPECT_EQ(view.blobs[0].hash, digest(shared));
  ASSERT_EQ(view.blobs[0].seen.size(), 2u);
  EXPECT_EQ(view.blobs[0].seen[0].machine, j1.machine);
  EXPECT_EQ(view.blobs[0].seen[1].machine, j2.machine);
  EXPECT_EQ(view.blobs[1].size, 8'900'000u);  // found once, hashed as near another length
  EXPECT_EQ(view.blobs[2].size, 8'000'000u);
  // The host's two files, of 500 and 2000 bytes, have lengths found nowhere else, so they are
  // listed without being hashed. With the 4 blobs they make up the 6 distinct contents.
  ASSERT_EQ(view.unshared.size(), 2u);
  for (const auto& row : view.unshared) EXPECT_EQ(row.machine, me);
  ASSERT_EQ(view.contributions.size(), 3u);
  for (const auto& row : view.contributions) EXPECT_FALSE(row.behind) << row.machine.id;
  EXPECT_TRUE(view.awaiting.empty());

  // Given again now, J1's folder meets the whole union at once.
  const auto again = add_local_folder(*j1.gathered, j1.machine, "d1", files / "j1", true);
  ASSERT_TRUE(again) << again.error().message();
  // The early and the repeated answer both show J1 its own row alone, with all three of its files
  // hashed.
  for (const auto* answer : {&*by_j1, &*again}) {
    EXPECT_TRUE(answer->elsewhere);
    ASSERT_EQ(answer->contributions.size(), 1u);
    EXPECT_EQ(answer->contributions[0].machine, j1.machine);
    EXPECT_EQ(answer->contributions[0].hashed, 3u);
    EXPECT_FALSE(answer->contributions[0].behind);
  }
  // The totals still cover every machine, though the rows do not. The first answer is not
  // compared, as it was given before the host's folder was added.
  EXPECT_EQ(again->collapsed, view.collapsed);
  EXPECT_EQ(host_view().collapsed, view.collapsed);
}

TEST_F(Nodes, AJoinedContributionFailsWithTheHostsWaitOrItsOwnFoldersSentence) {
  put(files / "j1/a.txt", "a");
  // This expected machine never lists anything, so the host's wait is bound to run out.
  ASSERT_TRUE(expect_machine(*gathered, "d1", "Studio"));
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {"a silent machine", files / "j1",
       "the host refused: the host is still waiting for another machine to say what it holds"},
      {"a folder missing here", files / "missing", support::IoError::of(ENOENT).message()},
  };
  for (const Case& c : cases) {
    // Three short tries keep the certain failure quick. The missing folder fails on the judge's
    // own machine, so its sentence lacks the "the host refused" opening.
    const auto got = add_local_folder(*j1.gathered, j1.machine, "d1", c.path, true, {3, 5ms});
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message(), c.sentence) << c.what;
  }
  // The host kept what J1 listed, and still waits for the others.
  auto gatherings = gathered->gatherings.lock();
  ASSERT_EQ((*gatherings)->at("d1").listings().size(), 1u);
  EXPECT_EQ((*gatherings)->at("d1").listings().begin()->first.machine, j1.machine.id);
  // J2 and the expected "Studio" remain; J1 left the list when its listing arrived, even though
  // its contribution failed.
  EXPECT_EQ((*gatherings)->at("d1").awaiting().size(), 2u);
}

TEST_F(Nodes, AJudgesListingIsAnsweredWhileTheHostsOwnPassIsHeldUp) {
  put(files / "host/a.txt", content(10, 'a'));
  put(files / "host/b.txt", content(10, 'b'));
  put(files / "j1/c.txt", content(10, 'c'));
  (*gathered->gatherings.lock())->at("d1").stop_waiting(j2.machine.id);
  const auto owned = add_local_folder(*gathered, me, "d1", files / "host", true);
  ASSERT_TRUE(owned) << owned.error().message();
  // With J2 let go above, J1's listing is the last one missing, and its arrival sets off the
  // host's hashing pass.
  ASSERT_EQ(owned->awaiting, std::vector<Instance>{j1.machine});

  // The listing is sent by hand, without the hashes that `add_local_folder` would send after it,
  // so the test sees the answer to this one request.
  const Manifest listing = ingest::manifest::sizes(files / "j1", j1.machine, true);
  // Declared outside the block so that the answer outlives the lock, which must be released before
  // the host's pass can go on.
  std::optional<network::Result<network::join::Hashing>> told;
  {
    auto held = gathered->own_listings.lock();  // the host's pass cannot take its folders
    told = network::join::testing::run(j1.join->hashing_from(Ask{Ask::Listing{"d1", listing}}));
  }
  ASSERT_TRUE(*told) << (*told).error().message();
  // All three files are 10 bytes long, so that is the one length J1 is asked to hash. Had the
  // answer waited for the host's pass, this thread would still be holding the lock it needs.
  EXPECT_EQ(std::get<std::set<std::uint64_t>>(**told), std::set<std::uint64_t>{10});

  // Once let through, the pass hashes the host's folder.
  for (int i = 0; i < 2400 && host_view().contributions.empty(); ++i)
    std::this_thread::sleep_for(50ms);
  const CorpusView view = host_view();
  // J1 has listed its file but sent no hashes, so the host's row stands alone, with `a.txt` and
  // `b.txt` hashed.
  ASSERT_EQ(view.contributions.size(), 1u);
  EXPECT_EQ(view.contributions[0].machine, me);
  EXPECT_EQ(view.contributions[0].hashed, 2u);
}

}  // namespace
}  // namespace parimonde::desktop::gathering::testing

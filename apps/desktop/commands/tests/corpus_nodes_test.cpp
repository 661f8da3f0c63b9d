// One decision's corpus across three machines of one process on loopback: a host running
// the real host server over `Hosted`, and two judges that join it through "join_host" and
// the host user's "confirm_request", so that the machine each judge names travels the
// commands' own road. Folders are given through "add_local_folder" unless a case shortens
// the waits; which machines are awaited follows "forget_machine", "stop_hosting" and
// "start_hosting".
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/commands/testing/nodes.hpp"
#include "apps/desktop/gathering/contribute.hpp"
#include "apps/desktop/gathering/on_network.hpp"
#include "apps/desktop/gathering/tests/corpus.hpp"
#include "ingest/scanning/manifest_sizes.hpp"
#include "network/join/join.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using comparators::serve::Ask;
using gathering::CorpusView;
using gathering::Instance;
using gathering::testing::content;
using gathering::testing::digest;
using gathering::testing::put;
using testing::HostNode;
using testing::Node;

Instance machine_of(const Node& node) {
  return Instance{node.named->instance().name, node.named->instance().id};
}
std::string of_decision(const std::string& more = "") {
  return R"({"decision":"d1")" + (more.empty() ? "" : "," + more) + "}";
}
std::string folder_args(const fs::path& path) {
  return of_decision(R"("path":")" + path.string() + R"(","recursive":true)");
}

// The host offering "d1", and the judges of a case joined to it in their order.
class Corpus : public ::testing::Test {
 protected:
  explicit Corpus(std::vector<Node*> judges) : judges_(std::move(judges)) {
    host.add_decision("d1", "Which one");
    for (const char* c : {"c-1", "c-2"}) host.add_text_candidate("d1", c, std::string("on ") + c);
    host.offer("d1", "Which one");
  }
  void SetUp() override {
    for (Node* judge : judges_)
      ASSERT_TRUE(testing::joined(*judge, host, "d1").starts_with(R"(ok {"state":"in")"));
  }

  CorpusView host_view() {
    auto view = gathering::corpus_view(*host.gathered, "d1");
    EXPECT_TRUE(view);
    return view ? *view : CorpusView{};
  }
  std::vector<Instance> awaiting() { return host_view().awaiting; }

  HostNode host{"Host", "inst-host", "127.0.72.1"};
  support::testing::TempFolder files;

 private:
  std::vector<Node*> judges_;
};

class Judges : public Corpus {
 protected:
  Judges() : Corpus({&j1, &j2}) {}
  Node j1{"Laptop", "inst-j1", "127.0.72.2"};
  Node j2{"Tablet", "inst-j2", "127.0.72.3"};
};

TEST_F(Judges, ThreeMachinesGatherOneCorpusOnTheHostAndEachJudgeSeesItsOwnRows) {
  const std::string shared = content(1000, 'a');
  put(files.path() / "j1/shared.txt", shared);
  put(files.path() / "j1/other.txt", content(1000, 'b'));
  fs::resize_file(put(files.path() / "j1/large.bin", ""), 8'000'000);
  put(files.path() / "j2/copy.txt", shared);
  fs::resize_file(put(files.path() / "j2/large.bin", ""), 8'900'000);
  put(files.path() / "host/notes.txt", content(500, 'h'));
  put(files.path() / "host/plan.txt", content(2000, 'p'));

  // Each waits for the other to list before it is told what to hash.
  auto first = j1.start("add_local_folder", folder_args(files.path() / "j1"));
  auto second = j2.start("add_local_folder", folder_args(files.path() / "j2"));
  const auto by_j1 = Node::answered(Node::wait(std::move(first)));
  ASSERT_TRUE(Node::wait(std::move(second)).starts_with("ok "));
  ASSERT_TRUE(host.call("add_local_folder", folder_args(files.path() / "host")).starts_with("ok "));

  const CorpusView view = host_view();
  EXPECT_EQ(view.collapsed, (ingest::manifest::Collapsed{3, 7, 6, 1, 1000}));
  ASSERT_EQ(view.blobs.size(), 4u);
  EXPECT_EQ(view.blobs[0].hash, digest(shared));
  ASSERT_EQ(view.blobs[0].seen.size(), 2u);
  EXPECT_EQ(view.blobs[0].seen[0].machine, machine_of(j1));
  EXPECT_EQ(view.blobs[0].seen[1].machine, machine_of(j2));
  EXPECT_EQ(view.blobs[1].size, 8'900'000u);  // found once, hashed as near another length
  EXPECT_EQ(view.blobs[2].size, 8'000'000u);
  ASSERT_EQ(view.unshared.size(), 2u);
  for (const auto& row : view.unshared) EXPECT_EQ(row.machine, machine_of(host));
  ASSERT_EQ(view.contributions.size(), 3u);
  for (const auto& row : view.contributions) EXPECT_FALSE(row.behind) << row.machine.id;
  EXPECT_TRUE(view.awaiting.empty());

  // Given again now, J1's folder meets the whole union at once.
  const auto again =
      Node::answered(j1.call("add_local_folder", folder_args(files.path() / "j1")));
  for (const auto* answer : {&by_j1, &again}) {
    EXPECT_EQ((*answer)["elsewhere"], true);
    ASSERT_EQ((*answer)["contributions"].size(), 1u) << answer->dump();
    const auto& row = (*answer)["contributions"][0];
    EXPECT_EQ(row["machine"]["id"], "inst-j1");
    EXPECT_EQ(row["hashed"], 3);
    EXPECT_EQ(row["behind"], false);
  }
  EXPECT_EQ(again["collapsed"]["files"], 7);
  EXPECT_EQ(again["collapsed"]["duplicates"], 1);
  EXPECT_EQ(host_view().collapsed, view.collapsed);
}

TEST_F(Judges, AJoinedContributionFailsWithTheHostsWaitOrItsOwnFoldersSentence) {
  put(files.path() / "j1/a.txt", "a");
  ASSERT_TRUE(host.call("expect_machine", of_decision(R"("name":"Studio")")).starts_with("ok "));
  struct Case {
    const char* what;
    fs::path path;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {"a silent machine", files.path() / "j1",
       "the host refused: the host is still waiting for another machine to say what it holds"},
      {"a folder missing here", files.path() / "missing", support::IoError::of(ENOENT).message()},
  };
  for (const Case& c : cases) {
    // The command's waits, shortened.
    const auto got =
        gathering::add_local_folder(*j1.gathered, machine_of(j1), "d1", c.path, true, {3, 5ms});
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message(), c.sentence) << c.what;
  }
  // The host kept what J1 listed, and still waits for the others.
  auto gatherings = host.gathered->gatherings.lock();
  ASSERT_EQ((*gatherings)->at("d1").listings().size(), 1u);
  EXPECT_EQ((*gatherings)->at("d1").listings().begin()->first.machine, "inst-j1");
  EXPECT_EQ((*gatherings)->at("d1").awaiting().size(), 2u);
}

TEST_F(Judges, AJudgesListingIsAnsweredWhileTheHostsOwnPassIsHeldUp) {
  put(files.path() / "host/a.txt", content(10, 'a'));
  put(files.path() / "host/b.txt", content(10, 'b'));
  put(files.path() / "j1/c.txt", content(10, 'c'));
  ASSERT_TRUE(host.call("forget_machine", of_decision(R"("id":"inst-j2")")).starts_with("ok "));
  ASSERT_TRUE(host.call("add_local_folder", folder_args(files.path() / "host")).starts_with("ok "));
  ASSERT_EQ(awaiting(), std::vector<Instance>{machine_of(j1)});

  const auto listing = ingest::manifest::sizes(files.path() / "j1", machine_of(j1), true);
  const auto connection = gathering::host_of(*j1.gathered, "d1");
  ASSERT_TRUE(connection);
  std::optional<network::Result<network::join::Hashing>> told;
  {
    auto held = host.gathered->own_listings.lock();  // the host's pass cannot take its folders
    told = on_network(connection->hashing_from(Ask{Ask::Listing{"d1", listing}}));
  }
  ASSERT_TRUE(*told) << (*told).error().message();
  EXPECT_EQ(std::get<std::set<std::uint64_t>>(**told), std::set<std::uint64_t>{10});

  // Once let through, the pass hashes the host's folder.
  for (const auto until = std::chrono::steady_clock::now() + testing::kPatience;
       host_view().contributions.empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  const CorpusView view = host_view();
  ASSERT_EQ(view.contributions.size(), 1u);
  EXPECT_EQ(view.contributions[0].machine, machine_of(host));
  EXPECT_EQ(view.contributions[0].hashed, 2u);
}

// Two judges whose machines share a name.
class Studios : public Corpus {
 protected:
  Studios() : Corpus({&a, &b}) {}
  Node a{"Studio", "inst-a", "127.0.72.4"};
  Node b{"Studio", "inst-b", "127.0.72.5"};
};

TEST_F(Studios, OfTwoMachinesOfOneNameOnlyTheOneLetGoByIdStaysLetGoUntilItJoinsAgain) {
  EXPECT_EQ(awaiting(), (std::vector<Instance>{machine_of(a), machine_of(b)}));
  const auto view = Node::answered(host.call("forget_machine", of_decision(R"("id":"inst-a")")));
  EXPECT_EQ(view["awaiting"].dump(), R"([{"name":"Studio","id":"inst-b"}])");

  // Stopping lets every seated machine go; starting again waits for them, less the one
  // gone without.
  const auto restart = [&] {
    ASSERT_TRUE(host.call("stop_hosting", of_decision()).starts_with("ok "));
    EXPECT_TRUE(awaiting().empty());
    ASSERT_TRUE(host.call("start_hosting", of_decision()).starts_with("ok "));
  };
  restart();
  EXPECT_EQ(awaiting(), std::vector<Instance>{machine_of(b)});

  // Its judge joining anew makes it awaited again, and hosting again keeps it so.
  ASSERT_TRUE(a.call("leave").starts_with("ok "));
  ASSERT_TRUE(testing::joined(a, host, "d1").starts_with(R"(ok {"state":"in")"));
  EXPECT_EQ(awaiting(), (std::vector<Instance>{machine_of(a), machine_of(b)}));
  EXPECT_FALSE((*host.gathered->forgotten.lock())->at("d1").contains("inst-a"));
  restart();
  EXPECT_EQ(awaiting(), (std::vector<Instance>{machine_of(a), machine_of(b)}));
}

}  // namespace
}  // namespace parimonde::desktop::commands

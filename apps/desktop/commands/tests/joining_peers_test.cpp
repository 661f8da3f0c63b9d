// A pair's evidence fetched from another judge first: three machines of one process on
// loopback, each through the shipped commands. Bob judges the host's decision, has given it
// a folder holding one side's file, and runs a host server of his own (hosting a decision
// of his), which is where another judge asks him for content. Ann then judges the same
// decision, with Bob heard of on the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/desktop/commands/testing/nodes.hpp"
#include "apps/desktop/gathering/tests/corpus.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using comparators::serve::Ask;
using comparators::serve::Reply;
using gathering::testing::put;
using testing::base64_of;
using testing::hex_of;
using testing::HostNode;
using testing::Node;

// Long enough to be asked of other judges first; `seed` tells contents apart.
std::string large(char seed) {
  std::string out(300'000, seed);
  for (std::size_t i = 0; i < out.size(); i += 7) out[i] = static_cast<char>(i * 31 + seed);
  return out;
}

const std::string kShared = large('s');

TEST(Peers, ASideHeldByAnotherJudgeComesFromItUnlessItsCopyIsNotTheContent) {
  struct Case {
    const char* what;
    // Bob's side of the case, after his folder was given.
    std::function<void(HostNode& bob, const fs::path& copy)> spoil;
    bool from_bob;
  };
  const std::vector<Case> cases{
      {"as surveyed", [](HostNode&, const fs::path&) {}, true},
      {"other bytes sent under its hash",
       [](HostNode& bob, const fs::path&) {
         bob.logged->script([](const Ask& ask) -> std::optional<Reply> {
           const auto* peer = std::get_if<Ask::Peer>(&ask.kind);
           if (!peer) return std::nullopt;
           return Reply{Reply::Blob{peer->hash, base64_of(large('t'))}};
         });
       },
       false},
      {"edited since it was surveyed",
       [](HostNode&, const fs::path& copy) { put(copy, large('e')); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostNode host{"Hana", "inst-hana", "127.0.74.1"};
    HostNode bob{"Bob", "inst-bob", "127.0.74.2"};
    Node ann{"Ann", "inst-ann", "127.0.74.3"};
    host.add_decision("dec-1", "Coffee");
    host.add_text_candidate("dec-1", "c-1", kShared);
    host.add_text_candidate("dec-1", "c-2", "a short note");
    host.offer("dec-1", "Coffee");
    bob.add_decision("dec-b", "Tea");
    bob.offer("dec-b", "Tea");

    ASSERT_TRUE(testing::joined(bob, host, "dec-1").starts_with(R"(ok {"state":"in")"));
    const fs::path copy = bob.folder() / "given" / "copy.txt";
    put(copy, kShared);
    put(bob.folder() / "given" / "other.txt", large('o'));  // of the same length, so both are hashed
    const std::string given =
        bob.call("add_local_folder", R"({"decision":"dec-1","path":")" +
                                         (bob.folder() / "given").string() +
                                         R"(","recursive":true})");
    ASSERT_TRUE(given.starts_with("ok ")) << given;
    c.spoil(bob, copy);

    ASSERT_TRUE(testing::joined(ann, host, "dec-1").starts_with(R"(ok {"state":"in")"));
    ASSERT_TRUE(ann.hears(bob.named->instance().id, bob.port()));
    host.logged->forget();
    const auto next = Node::answered(ann.call("next_comparison"));
    ASSERT_EQ(next["state"], "comparison") << next.dump();

    const std::uint64_t whole = kShared.size() + std::string("a short note").size();
    EXPECT_EQ(next["fetched"], whole);
    EXPECT_EQ(next["from_peers"], c.from_bob ? kShared.size() : 0u);
    // Whoever sent it, the bytes shown are the content the host listed.
    std::size_t shown = 0;
    for (const char* side : {"left", "right"})
      for (const auto& m : next[side]["material"])
        if (m["key"] == hex_of(kShared)) {
          ++shown;
          EXPECT_EQ(m["source"], "data:text/plain;base64," + base64_of(kShared));
        }
    EXPECT_EQ(shown, 1u);
    const auto asked_bob = bob.logged->lines();
    EXPECT_EQ(std::count(asked_bob.begin(), asked_bob.end(), "peer"), 1) << c.what;
    const auto asked_host = host.logged->lines();
    EXPECT_EQ(std::count(asked_host.begin(), asked_host.end(), "who_has"), 1);
    // The short side always, the long one when Bob's copy was passed over.
    EXPECT_EQ(std::count(asked_host.begin(), asked_host.end(), "blob"), c.from_bob ? 1 : 2);
  }
}

}  // namespace
}  // namespace parimonde::desktop::commands

// The host's answers to the corpus asks, called as the hosting side calls them, with the
// asker's machine id or none.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "apps/desktop/gathering/contribute.hpp"
#include "apps/desktop/gathering/tests/corpus.hpp"
#include "ingest/scanning/manifest_sizes.hpp"
#include "ingest/scanning/manifest_survey.hpp"
#include "support/base64.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::gathering::testing {
namespace {

using ingest::manifest::Manifest;

const Instance kHost{"Host", "host"};
const Instance kLaptop{"Laptop", "laptop"};

// A machine's first pass over a folder, subfolders included: what a Listing ask carries.
Manifest listing_of(const std::filesystem::path& root, const Instance& machine) {
  return ingest::manifest::sizes(root, machine, true);
}

TEST(Answering, OnlyAMachinesOwnConnectionSpeaksForItAndEachBringsAtMost32Folders) {
  Gathered gathered;
  const Manifest laptops{kLaptop, "/l/0", {}};
  struct Case {
    const char* what;
    Ask::Kind ask;
    std::optional<std::string> asker;
  };
  // Each case sets the machine named inside the ask against a connection that is not its own, with
  // another id or with none.
  const std::vector<Case> refused{
      {"hashing for another machine", Ask::Hashing{"d", kLaptop}, "desk"},
      {"hashing from an asker with no machine", Ask::Hashing{"d", kLaptop}, std::nullopt},
      {"another machine's listing", Ask::Listing{"d", laptops}, "desk"},
      {"a survey from an asker with no machine", Ask::Surveyed{"d", laptops}, std::nullopt},
  };
  for (const Case& c : refused)
    EXPECT_EQ(said(replied(gathered, c.ask, c.asker)), kNotTheirs) << c.what;
  // The counterpart: the same ask passes once the asker's id equals the id of the machine it
  // names.
  EXPECT_EQ(said(replied(gathered, Ask::Hashing{"d", kLaptop}, "laptop")), "(hashing)");

  // The roots /l/0 to /l/31 use up the allowance exactly.
  for (int i = 0; i < 32; ++i) {
    const Manifest folder{kLaptop, "/l/" + std::to_string(i), {}};
    EXPECT_EQ(said(replied(gathered, Ask::Listing{"d", folder}, "laptop")), "(hashing)") << i;
  }
  // The thirty-third root is refused in either pass, so skipping the listing does not raise the
  // limit.
  const Manifest extra{kLaptop, "/l/extra", {}};
  for (const auto& ask : {Ask::Kind{Ask::Listing{"d", extra}}, Ask::Kind{Ask::Surveyed{"d", extra}}})
    EXPECT_EQ(said(replied(gathered, ask, "laptop")),
              "this host takes at most 32 folders from one computer");
  // The same folder again, however written, and the same folder at another decision.
  const Manifest again{kLaptop, "/l//0/", {}};
  // Compared as text, /l//0/ would be a thirty-third root and be refused; the contributed roots
  // are compared as paths.
  EXPECT_EQ(said(replied(gathered, Ask::Surveyed{"d", again}, "laptop")), "(gathered)");
  // The count is kept by decision and machine, so the laptop starts from zero at d2.
  EXPECT_EQ(said(replied(gathered, Ask::Listing{"d2", extra}, "laptop")), "(hashing)");

  // Every other ask goes back untouched.
  const Ask next{Ask::Next{"d", "judge", {}}};
  // answer() gives either a reply or the ask itself, so the caller can pass on what does not
  // concern the corpus.
  const auto back = answer(gathered, next, "laptop");
  ASSERT_TRUE(std::holds_alternative<Ask>(back));
  EXPECT_EQ(std::get<Ask>(back), next);
}

TEST(Answering, WhoHasNamesEachHolderOnceByNameThenIdAndNobodyOutsideTheCorpus) {
  Gathered gathered;
  // The ids run against the names: by id alone Zed would come first, and the two Amys can only be
  // told apart by id, b before z.
  const Instance zed{"Zed", "a"}, amy_z{"Amy", "z"}, amy_b{"Amy", "b"};
  const std::string hash(64, 'e');
  for (const Instance& machine : {zed, amy_z, amy_b}) {
    Manifest survey{machine, "/" + machine.id, {{"/" + machine.id + "/f", 3, {}, hash}}};
    // This machine holds the content under two paths, so an answer built per file would name it
    // twice.
    if (machine == amy_b) survey.entries.push_back({"/b/again", 3, {}, hash});
    ASSERT_EQ(said(replied(gathered, Ask::Surveyed{"d", survey}, machine.id)), "(gathered)");
  }
  // A question speaks for no machine, so it is answered without an asker's id, unlike the two
  // passes.
  const Reply held = replied(gathered, Ask::WhoHas{"d", hash}, std::nullopt);
  EXPECT_EQ(held, (Reply{Reply::Held{hash, {amy_b, amy_z, zed}}}));
  EXPECT_EQ(replied(gathered, Ask::WhoHas{"d", std::string(64, 'f')}, std::nullopt),
            (Reply{Reply::Held{std::string(64, 'f'), {}}}));
  EXPECT_EQ(replied(gathered, Ask::WhoHas{"new", hash}, "a"), (Reply{Reply::Held{hash, {}}}));
  // Asking about an unknown decision leaves an empty ledger behind.
  EXPECT_TRUE((*gathered.gatherings.lock())->contains("new"));
}

TEST(Answering, APeerGetsOnlyContentThisMachineSurveyedForThatDecisionAndUnchanged) {
  support::testing::TempFolder tmp;
  // The contents differ but all have 40 bytes, so a length never tells them apart, and the edit at
  // the end keeps the size.
  const std::string mine = content(40, 'm'), elsewhere = content(40, 'o');
  put(tmp / "d/mine.bin", mine);
  put(tmp / "d/twin.bin", content(40, 't'));  // a length met twice is hashed
  put(tmp / "d2/other.bin", elsewhere);
  put(tmp / "d2/twin.bin", content(40, 'u'));
  Gathered gathered;
  for (const char* decision : {"d", "d2"}) {
    // No joined connection is stored for either decision, so both passes and the union run on this
    // host.
    const auto view = add_local_folder(gathered, kHost, decision, tmp / decision, true);
    ASSERT_TRUE(view) << view.error().message();
    ASSERT_EQ(view->contributions.at(0).hashed, 2u);
  }
  // A judge surveys a made-up entry with the hash of this host's file of another decision.
  const Manifest made_up{kLaptop, "/l", {{"/l/x", 40, {}, digest(elsewhere)}}};
  // Ledger d now knows the digest and this host's index leads it to d2/other.bin, so each lookup
  // alone would succeed. What must hold the file back is that this host did not survey it for d.
  ASSERT_EQ(said(replied(gathered, Ask::Surveyed{"d", made_up}, "laptop")), "(gathered)");

  const Reply sent = replied(gathered, Ask::Peer{"d", digest(mine)}, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<Reply::Blob>(sent.kind)) << said(sent);
  std::string bytes;
  ASSERT_TRUE(support::base64::decode_into(std::get<Reply::Blob>(sent.kind).base64, bytes));
  EXPECT_EQ(bytes, mine);

  struct Case {
    const char* what;
    std::string decision;
    std::string hash;
    std::string_view sentence;
  };
  const std::vector<Case> cases{
      {"a hash outside the corpus", "d", std::string(64, '0'), kNotHeld},
      {"a decision without gathering", "none", digest(mine), kNotHeld},
      {"a hash only the asker surveyed", "d", digest(elsewhere), kNotHeld},
  };
  // One sentence for all three, so the asker cannot tell an unknown hash from one this host holds
  // for another decision.
  for (const Case& c : cases)
    EXPECT_EQ(said(replied(gathered, Ask::Peer{c.decision, c.hash}, "laptop")), c.sentence)
        << c.what;
  // Unlike WhoHas, a Peer ask looks for the ledger without making one.
  EXPECT_FALSE((*gathered.gatherings.lock())->contains("none"));
  {  // Both places for whole files are taken: the answer waits for one.
    Places::Place a = gathered.whole_reads.take(), b = gathered.whole_reads.take();
    // take() blocks the thread that calls it, so the answer needs one of its own.
    auto waiting = std::async(std::launch::async, [&] {
      return replied(gathered, Ask::Peer{"d", digest(mine)}, std::nullopt);
    });
    // Polls for up to 2400 times 50 ms, two minutes; if the answer never waits, the loop ends and
    // the next expectation fails.
    for (int i = 0; i < 2400 && gathered.whole_reads.waiting() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This must not become an ASSERT: returning here would destroy `waiting` before b and a, and
    // its destructor blocks until the task ends, which needs one of their places.
    EXPECT_EQ(gathered.whole_reads.waiting(), 1u);
    // Assigning an empty Place gives a's place back; b keeps its own, so one free place is enough.
    a = {};
    EXPECT_TRUE(std::holds_alternative<Reply::Blob>(waiting.get().kind));
  }
  put(tmp / "d/mine.bin", content(40, 'n'));  // edited since: the same length
  // The index still leads from the old hash to this path and the length still fits; only hashing
  // the bytes just read shows the edit.
  EXPECT_EQ(said(replied(gathered, Ask::Peer{"d", digest(mine)}, std::nullopt)), kMovedOrChanged);
}

TEST(Answering, APoisonedLockIsARefusalNeverACrash) {
  const Manifest folder{kLaptop, "/l", {}};
  // The order matters: the end of the test picks the Listing as asks[0] and the Surveyed as
  // asks[2].
  const std::vector<Ask::Kind> asks{Ask::Listing{"d", folder}, Ask::Hashing{"d", kLaptop},
                                    Ask::Surveyed{"d", folder}, Ask::WhoHas{"d", "h"}};
  {
    Gathered gathered;
    (*gathered.gatherings.lock()).poison();
    for (const auto& ask : asks)
      EXPECT_EQ(said(replied(gathered, ask, "laptop")), kCannotReadCorpus) << ask.index();
    // A peer is told the content is not held, not that the corpus cannot be read.
    EXPECT_EQ(said(replied(gathered, Ask::Peer{"d", "h"}, "laptop")), kNotHeld);
  }
  Gathered gathered;
  (*gathered.contributed.lock()).poison();
  // With the ledgers readable, the two asks that bring a folder still fail, as their roots are
  // counted in `contributed`.
  EXPECT_EQ(said(replied(gathered, asks[0], "laptop")), kCannotReadCorpus);
  EXPECT_EQ(said(replied(gathered, asks[2], "laptop")), kCannotReadCorpus);
}

// This host's own folders wait for the ledger, are hashed by the pass a listing starts
// (here at once, as nobody shares the corpora) and only once.
TEST(HostsOwnPass, RunsAfterEveryListingAndHashesItsFoldersOnceWhenTheLedgerIsReady) {
  support::testing::TempFolder tmp;
  // Every file in this test has 10 bytes, so each length is met again as soon as two files are in
  // the corpus.
  put(tmp / "host/a.txt", content(10, 'a'));
  put(tmp / "host/b.txt", content(10, 'b'));
  put(tmp / "laptop/c.txt", content(10, 'c'));
  Gathered gathered;
  // Studio is known by name only and stands in the ledger under the placeholder id
  // promised:Studio, used below to let it go.
  ASSERT_TRUE(expect_machine(gathered, "d", "Studio"));
  const auto waiting = add_local_folder(gathered, kHost, "d", tmp / "host", true);
  ASSERT_TRUE(waiting) << waiting.error().message();
  // The folder is listed but not hashed: the ledger asks for no lengths while it still waits for
  // Studio.
  EXPECT_TRUE(waiting->contributions.empty());

  const Reply told = replied(gathered, Ask::Listing{"d", listing_of(tmp / "laptop", kLaptop)}, "laptop");
  EXPECT_EQ(said(told), "wait: still hearing what Studio holds");
  EXPECT_EQ((*gathered.own_listings.lock())->at("d").size(), 1u);  // the pass found no lengths

  // Letting the placeholder go answers once this host's folder was hashed.
  const auto view = forget_machine(gathered, "d", "promised:Studio");
  ASSERT_TRUE(view) << view.error().message();
  ASSERT_EQ(view->contributions.size(), 1u);
  EXPECT_EQ(view->contributions[0].machine, kHost);
  // Both a.txt and b.txt share the length 10, hence two hashes.
  EXPECT_EQ(view->contributions[0].hashed, 2u);
  EXPECT_TRUE(view->awaiting.empty());
  EXPECT_TRUE((*gathered.forgotten.lock())->at("d").contains("promised:Studio"));

  // A later pass finds nothing left to hash: an edit since is not read.
  put(tmp / "host/a.txt", content(10, 'z'));
  // The first pass already took the folder's listing, so this call has no file to open and the
  // blobs below stay the same.
  read_what_was_listed(gathered, "d");
  const auto again = corpus_view(gathered, "d");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->blobs, view->blobs);

  // A listing that ends the wait starts the pass that hashes this host's folder.
  put(tmp / "more/x.txt", content(10, 'x'));
  // Here the ledger waits for the laptop itself, so the laptop's own listing ends the wait.
  expect(gathered, "d3", kLaptop);
  ASSERT_TRUE(add_local_folder(gathered, kHost, "d3", tmp / "more", true));
  EXPECT_EQ(said(replied(gathered, Ask::Listing{"d3", listing_of(tmp / "laptop", kLaptop)}, "laptop")),
            "(hashing)");
  const auto now = corpus_view(gathered, "d3");
  ASSERT_TRUE(now);
  ASSERT_EQ(now->contributions.size(), 1u);
  // x.txt is this host's only file at d3; its length is met again only in the laptop's c.txt, so
  // this hash shows that lengths are joined across machines.
  EXPECT_EQ(now->contributions[0].hashed, 1u);
}

}  // namespace
}  // namespace parimonde::desktop::gathering::testing

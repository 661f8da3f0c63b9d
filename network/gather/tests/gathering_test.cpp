/*
 * Exercises the ledger through its public operations alone: manifests are built in memory, fed in
 * as listings or surveys, and the results read back. The tests follow the ledger's own sequence,
 * from the lengths to hash, through the machines still awaited, to the union that surveys rebuild
 * and the path order that folder keys rest on. Each test builds its own ledgers, so no state
 * passes between them.
 */
#include "network/gather/gathering.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace parimonde::network::gather {
namespace {

using ingest::FileKind;
using ingest::manifest::Entry;
using Lengths = Gathering::Lengths;

const Instance kAda{"Ada", "id-ada"};
const Instance kBo{"Bo", "id-bo"};

// Files are named f0, f1 and so on under the root, so equal sizes in one call are still separate
// files. One hash goes to every entry, which makes them all the same content; without it the
// manifest serves as a first listing.
Manifest folder(const Instance& machine, std::string root, std::vector<std::uint64_t> sizes,
                std::optional<std::string> hash = std::nullopt) {
  Manifest m{machine, root, {}};
  for (std::size_t k = 0; k < sizes.size(); ++k)
    m.entries.push_back(Entry{root + "/f" + std::to_string(k), sizes[k], FileKind::Other, hash});
  return m;
}

std::vector<std::string> ids(const std::vector<std::reference_wrapper<const Instance>>& list) {
  std::vector<std::string> out;
  for (const Instance& i : list) out.push_back(i.id);
  return out;
}

TEST(LengthsToHash, FollowTheCountsAndTheNearLengthRule) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;
    Lengths want;
  };
  // A gap is measured against an eighth of the larger length: 900,000 is within 8,900,000 / 8 =
  // 1,112,500, while 1,200,000 exceeds 9,200,000 / 8 = 1,150,000. In the chain of three, the ends
  // are 1,900,000 apart, too far to pair, yet each gets in through the middle one.
  const std::vector<Case> cases = {
      {"two of 1,000 on one machine", {1000, 1000}, {1000}},
      {"three empty files", {0, 0, 0}, {}},
      {"8,000,000 and 8,900,000 lie close", {8'000'000, 8'900'000}, {8'000'000, 8'900'000}},
      {"8,000,000 and 9,200,000 do not", {8'000'000, 9'200'000}, {}},
      {"the smaller below 4 MiB", {4'194'303, 4'194'304}, {}},
      {"only neighbours: a-b close, b-c close, a-c never asked",
       {8'000'000, 8'900'000, 9'900'000},
       {8'000'000, 8'900'000, 9'900'000}},
      {"of a < b < c, c is far from b and never asked through a",
       {8'000'000, 8'900'000, 20'000'000},
       {8'000'000, 8'900'000}},
      {"nothing listed twice", {1, 2, 3}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gathering g;
    g.listed(folder(kAda, "/r", c.sizes));
    EXPECT_EQ(g.hashing(), c.want);
  }
}

TEST(LengthsToHash, AnEmptyLedgerGivesTheEmptySetAndRecordsIt) {
  Gathering g;
  EXPECT_TRUE(g.awaiting().empty());
  EXPECT_EQ(g.hashing_for("id-ada"), Lengths{});
  // An empty set is still an answer and is recorded; the absent answer given while a machine is
  // awaited is not.
  EXPECT_EQ(g.told().at("id-ada"), Lengths{});
}

TEST(LengthsToHash, ASecondListingOfAFolderReplacesTheFirstAndToldSetsStay) {
  Gathering g;
  g.listed(folder(kAda, "/r", {10, 10, 20}));
  g.listed(folder(kBo, "/s", {20}));
  // 10 repeats within Ada's folder and 20 across the two machines, so both are asked for.
  EXPECT_EQ(g.hashing_for("id-bo"), (Lengths{10, 20}));
  g.listed(folder(kAda, "/r/", {30, 30}));  // the same folder, written another way
  EXPECT_EQ(g.listings().size(), 2u);
  // Ada's 20 went with the old listing, which leaves Bo's 20 alone.
  EXPECT_EQ(g.hashing(), Lengths{30});
  EXPECT_EQ(g.told().at("id-bo"), (Lengths{10, 20}));
}

TEST(LengthsToHash, NestedFoldersOfOneMachineCountEachFileOnce) {
  Gathering g;
  Manifest outer{
      kAda, "/a", {{"/a/x", 5, FileKind::Other, {}}, {"/a/b/y", 7, FileKind::Other, {}}}};
  Manifest inner{kAda, "/a/b", {{"/a/b/y", 7, FileKind::Other, {}}}};
  g.listed(outer);
  g.listed(inner);
  EXPECT_EQ(g.hashing(), Lengths{});  // 7 is one file, not two

  outer.entries[1].hash = "h7";
  inner.entries[0].hash = "h7";
  g.surveyed(inner);
  const Collapsed totals = g.surveyed(outer);
  // /a/b/y is in both surveys but is one path on one machine, so there are two files, two contents
  // and no duplicate.
  EXPECT_EQ(totals, (Collapsed{1, 2, 2, 0, 0}));
  EXPECT_EQ(g.corpus().blobs.at("h7").seen.size(), 1u);
  const auto rows = g.contributions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].files, 2u);
  EXPECT_EQ(rows[0].bytes, 12u);
  EXPECT_EQ(rows[0].roots, (std::vector<std::string>{"/a", "/a/b"}));
}

TEST(Awaiting, APlaceholderIsTakenOverByTheFirstMachineOfItsName) {
  Gathering g;
  g.promise("Studio");
  EXPECT_EQ(ids(g.awaiting()), std::vector<std::string>{"promised:Studio"});
  EXPECT_EQ(g.hashing(), std::nullopt);
  EXPECT_EQ(g.hashing_for("id-ada"), std::nullopt);
  EXPECT_FALSE(g.told().contains("id-ada"));

  // A listing is enough to retire the placeholder, with no separate expect().
  g.listed(folder({"Studio", "id-s1"}, "/m", {1}));
  EXPECT_TRUE(g.awaiting().empty());
  EXPECT_FALSE(g.expected().contains("promised:Studio"));
  g.expect({"Studio", "id-s2"});  // a second Studio is a machine of its own
  EXPECT_EQ(ids(g.awaiting()), std::vector<std::string>{"id-s2"});
  EXPECT_EQ(g.expected().size(), 2u);
}

TEST(Awaiting, ASurveyWithoutAListingEndsTheWaitAndCountsItsMachine) {
  Gathering g;
  g.expect(kBo);
  const Collapsed totals = g.surveyed(Manifest{kBo, "/empty", {}});
  EXPECT_TRUE(g.awaiting().empty());
  EXPECT_EQ(g.listings().size(), 1u);
  EXPECT_EQ(totals.machines, 1u);
  EXPECT_EQ(totals.files, 0u);
}

TEST(Awaiting, StopWaitingDropsOnlyTheExpectedEntry) {
  Gathering g;
  g.expect(kAda);
  g.stop_waiting("id-nobody");
  EXPECT_EQ(ids(g.awaiting()), std::vector<std::string>{"id-ada"});

  g.surveyed(folder(kBo, "/s", {3}, "h"));
  g.stop_waiting("id-bo");
  g.stop_waiting("id-ada");
  EXPECT_TRUE(g.expected().empty());
  // Bo's survey and its place in the union outlast the wait.
  EXPECT_EQ(g.surveys().size(), 1u);
  EXPECT_EQ(g.corpus().machines.size(), 1u);
  g.listed(folder(kBo, "/s", {3}));  // back, and not awaited
  EXPECT_TRUE(g.expected().contains("id-bo"));
  EXPECT_TRUE(g.awaiting().empty());
}

TEST(Union, IsRebuiltFromEverySurvey) {
  Gathering g;
  g.surveyed(folder(kAda, "/r", {4, 4}, "same"));
  // Three files of one content leave two spare copies of 4 bytes, hence the 2 and the 8.
  EXPECT_EQ(g.surveyed(folder(kBo, "/s", {4}, "same")), (Collapsed{2, 3, 1, 2, 8}));
  // Bo's folder is replaced, not added to: Ada's pair leaves one spare copy of 4 bytes, and the
  // unhashed 9 counts as a content of its own.
  EXPECT_EQ(g.surveyed(folder(kBo, "/s", {9})), (Collapsed{2, 3, 2, 1, 4}));
  EXPECT_EQ(g.corpus().unshared.size(), 1u);
}

TEST(Paths, CompareComponentByComponent) {
  // Comparing whole strings as bytes would reverse this, since '-' sorts before '/'.
  EXPECT_LT(compare_paths("/a/b", "/a-b"), 0);
  EXPECT_EQ(compare_paths("/a/b/", "/a/b"), 0);
  EXPECT_EQ(compare_paths("/a//b", "/a/b"), 0);
  EXPECT_LT(compare_paths("/a", "/a/b"), 0);
  // A relative path stays distinct from the absolute one with the same components.
  EXPECT_NE(compare_paths("a/b", "/a/b"), 0);
}

}  // namespace
}  // namespace parimonde::network::gather

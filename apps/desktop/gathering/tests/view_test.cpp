/*
 * Checks how a ledger becomes a view and how the view becomes JSON. The first tests feed listings
 * and surveys straight into a Gathering and call look, covering order, totals, path text, renamed
 * machines and the behind flag. The last ones go through a Gathered, so they also cover the ledger
 * made on first use and the elsewhere flag, and compare the whole JSON text so that a moved or
 * renamed key fails.
 */
#include "apps/desktop/gathering/view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parimonde::desktop::gathering {
namespace {

using ingest::FileKind;
using ingest::manifest::Entry;

const Instance kAda{"Ada", "id-ada"};
const Instance kBo{"Bo", "id-bo"};

Entry hashed(std::string path, std::uint64_t size, std::string hash) {
  return {std::move(path), size, FileKind::Image, std::move(hash)};
}

std::vector<std::string> order_of(const CorpusView& view) {
  std::vector<std::string> out;
  for (const BlobRow& b : view.blobs) out.push_back(b.hash);
  return out;
}

TEST(Look, BlobsComeMostSeenFirstThenLargerThenByHash) {
  // A size this large shows that sightings outrank size: three copies of ten bytes come before two
  // of a gigabyte.
  constexpr std::uint64_t kGb = 1'000'000'000;
  Gathering g;
  g.surveyed({kAda,
              "/r",
              {hashed("/r/1", 10, "small"),
               hashed("/r/2", 10, "small"),
               hashed("/r/3", 10, "small"),
               hashed("/r/4", kGb, "large"),
               hashed("/r/5", kGb, "large"),
               hashed("/r/6", 5, "b5"),
               hashed("/r/7", 5, "b5"),
               hashed("/r/8", 5, "a5"),
               hashed("/r/9", 5, "a5"),
               hashed("/r/a", 7, "once"),
               {"/r/b", 3, FileKind::Text, std::nullopt}}});
  const CorpusView view = look(g, false);
  // small is seen three times, then large, a5 and b5 twice each, then once. Among the pairs the
  // larger comes first, and a5 and b5, equal in both, fall back to their hashes.
  EXPECT_EQ(order_of(view), (std::vector<std::string>{"small", "large", "a5", "b5", "once"}));
  EXPECT_EQ(view.blobs.back().seen.size(), 1u);  // hashed, so a blob and not unshared
  ASSERT_EQ(view.unshared.size(), 1u);
  EXPECT_EQ(view.unshared[0].path, "/r/b");
  // One machine and 11 files. The five hashes and the one unhashed file make 6 distinct, leaving 5
  // duplicates: two of small and one each of large, a5 and b5. The bytes saved are the sizes of
  // those five.
  EXPECT_EQ(view.collapsed, (ingest::manifest::Collapsed{1, 11, 6, 5, 2 * 10 + kGb + 5 + 5}));
}

TEST(Look, RootsAreOrderedComponentByComponentAndAFolderWrittenTwoWaysIsOne) {
  Gathering g;
  // Compared as plain text, /a-b would come first, because '-' sorts before '/'. By component, "a"
  // comes before "a-b", so /a/b leads.
  g.surveyed({kAda, "/a-b", {}});
  g.surveyed({kAda, "/a/b", {{"/a/b/x", 1, FileKind::Other, std::nullopt}}});
  g.surveyed({kAda, "/a/b/", {{"/a/b/x", 1, FileKind::Other, std::nullopt}}});
  const CorpusView view = look(g, false);
  ASSERT_EQ(view.contributions.size(), 1u);
  // The latest survey of a folder replaces the earlier, spelling and all.
  EXPECT_EQ(view.contributions[0].roots, (std::vector<std::string>{"/a/b/", "/a-b"}));
  // The two surveys of the folder hold the same file; it would count twice if the second were
  // added and not put in the first one's place.
  EXPECT_EQ(view.contributions[0].files, 1u);
}

TEST(Look, BadUtf8IsOneReplacementPerMaximalBadSequence) {
  Gathering g;
  // E2 82 begins a three-byte character that FF breaks off, so the pair becomes one replacement
  // and FF another. C0 can never begin a character and AF cannot stand alone, so they make one
  // each.
  const std::string bad = "/x\xE2\x82\xFFy\xC0\xAF";
  g.surveyed({kAda, bad, {{bad + "/f", 1, FileKind::Other, std::nullopt}}});
  const CorpusView view = look(g, false);
  const std::string shown = "/x\uFFFD\uFFFDy\uFFFD\uFFFD";
  EXPECT_EQ(view.contributions[0].roots, std::vector<std::string>{shown});
  EXPECT_EQ(view.unshared[0].path, shown + "/f");
}

TEST(Look, AMachineRenamedAfterItContributedShowsUnderItsNewName) {
  Gathering g;
  g.surveyed({kAda, "/r", {hashed("/r/1", 4, "h")}});
  // The id stays the same and only the name changes, so the survey remains attached and its counts
  // are kept.
  g.expect({"Ada's laptop", "id-ada"});
  const CorpusView view = look(g, false);
  EXPECT_EQ(view.contributions[0].machine, (Instance{"Ada's laptop", "id-ada"}));
  EXPECT_EQ(view.contributions[0].files, 1u);
  EXPECT_EQ(view.contributions[0].hashed, 1u);
}

TEST(Look, BehindOnceALaterListingMakesALengthCollideAndNeverWhileOneIsAwaited) {
  Gathering g;
  g.listed({kAda,
            "/r",
            {{"/r/1", 4, FileKind::Other, {}},
             {"/r/2", 4, FileKind::Other, {}},
             {"/r/3", 9, FileKind::Other, {}}}});
  // Two files are 4 bytes long and one is 9, so 4 is the only length that needs hashing.
  ASSERT_EQ(g.hashing_for("id-ada"), Gathering::Lengths{4});
  g.surveyed({kAda,
              "/r",
              {hashed("/r/1", 4, "h"), hashed("/r/2", 4, "h"), {"/r/3", 9, FileKind::Other, {}}}});
  EXPECT_FALSE(look(g, false).contributions[0].behind);

  // Bo's 9-byte file now meets Ada's /r/3, which was surveyed without a hash, so her survey no
  // longer covers every shared length.
  g.listed({kBo, "/s", {{"/s/1", 9, FileKind::Other, {}}}});
  EXPECT_TRUE(look(g, false).contributions[0].behind);
  // While Cy is awaited the flag stays down, though /r/3 is still unhashed.
  g.expect({"Cy", "id-cy"});
  const CorpusView waiting = look(g, false);
  EXPECT_FALSE(waiting.contributions[0].behind);
  EXPECT_EQ(waiting.awaiting, (std::vector<Instance>{{"Cy", "id-cy"}}));
}

TEST(CorpusViewCommand, ANewDecisionAnswersTheEmptyViewAndKeepsAnEmptyLedger) {
  Gathered gathered;
  const auto view = corpus_view(gathered, "dec-new");
  ASSERT_TRUE(view);
  support::json::Writer w;
  write(w, *view);
  EXPECT_EQ(w.take(),
            R"({"collapsed":{"machines":0,"files":0,"distinct":0,"duplicates":0,"bytes_saved":0},)"
            R"("contributions":[],"awaiting":[],"blobs":[],"unshared":[],"elsewhere":false})");
  const auto ledgers = gathered.gatherings.lock();
  ASSERT_TRUE(ledgers);
  ASSERT_TRUE((*ledgers)->contains("dec-new"));
  // Asking for the view made the ledger, but nothing in it is expected yet.
  EXPECT_TRUE((*ledgers)->at("dec-new").expected().empty());
}

TEST(CorpusViewCommand, WritesEveryRowWithItsKeysInOrder) {
  Gathered gathered;
  {
    // The inner scope releases the gatherings lock before expect_machine takes it again below.
    auto ledgers = gathered.gatherings.lock();
    ASSERT_TRUE(ledgers);
    ledger_of(**ledgers, "dec-1").surveyed({kAda, "/r", {hashed("/r/p.jpg", 2, "h")}});
  }
  // The view asks only whether a connection is present, so a handle that points at an int will do.
  auto owner = std::make_shared<int>(0);
  joined_over(gathered, "dec-1",
              std::shared_ptr<Join>(owner, reinterpret_cast<Join*>(owner.get())));
  const auto view = expect_machine(gathered, "dec-1", "Studio");
  ASSERT_TRUE(view);
  support::json::Writer w;
  write(w, *view);
  // A promised machine shows up under awaiting alone: it adds nothing to the machine count, which
  // stays at 1 for Ada.
  EXPECT_EQ(
      w.take(),
      R"({"collapsed":{"machines":1,"files":1,"distinct":1,"duplicates":0,"bytes_saved":0},)"
      R"("contributions":[{"machine":{"name":"Ada","id":"id-ada"},"roots":["/r"],"files":1,)"
      R"("bytes":2,"hashed":1,"behind":false}],"awaiting":[{"name":"Studio","id":"promised:Studio"}],)"
      R"("blobs":[{"hash":"h","size":2,"kind":"IMAGE","seen":[{"machine":{"name":"Ada","id":"id-ada"},)"
      R"("path":"/r/p.jpg","size":2,"kind":"IMAGE"}]}],"unshared":[],"elsewhere":true})");
}

}  // namespace
}  // namespace parimonde::desktop::gathering

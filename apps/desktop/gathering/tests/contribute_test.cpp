// Contributing a folder to a decision this window owns: both passes and the union here;
// going ahead without a machine.
#include <cerrno>

#include <gtest/gtest.h>

#include "apps/desktop/gathering/contribute.hpp"
#include "apps/desktop/gathering/serving.hpp"
#include "apps/desktop/gathering/tests/corpus.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::gathering::testing {
namespace {

const Instance kHere{"Desk", "desk"};

// Each case breaks one thing only. The nameless one is given a folder that exists, so the empty
// name alone can explain its refusal.
TEST(Contributing, WhatCannotBeReadFailsWithItsOwnSentenceBeforeAnythingIsRecorded) {
  support::testing::TempFolder tmp;
  put(tmp / "a-file", "x");
  struct Case {
    const char* what;
    Instance me;
    std::filesystem::path path;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {"no name", {"", "desk"}, tmp.path(), std::string(kNameFirst)},
      {"a missing folder", kHere, tmp / "missing", support::IoError::of(ENOENT).message()},
      {"a file", kHere, tmp / "a-file", support::IoError::of(ENOTDIR).message()},
  };
  // The cases share one Gathered, so the empty map at the end shows that no refusal left even an
  // empty ledger behind.
  Gathered gathered;
  for (const Case& c : cases) {
    const auto got = add_local_folder(gathered, c.me, "d", c.path, true);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message(), c.sentence) << c.what;
  }
  EXPECT_TRUE((*gathered.gatherings.lock())->empty());
}

TEST(Contributing, AnOwnedFolderIsListedAndHashedWhereLengthsMeetAndOnceHoweverOftenGiven) {
  support::testing::TempFolder tmp;
  // Three files are five bytes long: one.txt and copy.txt hold the same bytes, while deep.txt has
  // the length but other bytes. Only alone.txt is nine bytes long.
  const std::string one = content(5, 'a');
  put(tmp / "top/one.txt", one);
  put(tmp / "top/copy.txt", one);
  put(tmp / "top/alone.txt", content(9, 'b'));
  put(tmp / "top/inner/deep.txt", content(5, 'c'));
  Gathered gathered;

  const auto flat = add_local_folder(gathered, kHere, "d", tmp / "top", false);
  ASSERT_TRUE(flat) << flat.error().message();
  EXPECT_FALSE(flat->elsewhere);
  // Without subfolders the pass meets one.txt, copy.txt and alone.txt. The two of five bytes are
  // hashed and fall into one blob seen twice.
  EXPECT_EQ(flat->collapsed.files, 3u);
  ASSERT_EQ(flat->blobs.size(), 1u);
  EXPECT_EQ(flat->blobs[0].hash, digest(one));
  EXPECT_EQ(flat->blobs[0].seen.size(), 2u);
  ASSERT_EQ(flat->unshared.size(), 1u);  // its length is met once
  EXPECT_EQ(flat->unshared[0].size, 9u);

  // The same folder again, with its subfolder now, written another way.
  const auto deep = add_local_folder(gathered, kHere, "d", (tmp / "top").string() + "//", true);
  ASSERT_TRUE(deep) << deep.error().message();
  // With the subfolder there are four files. deep.txt meets the length of the other two, so three
  // are hashed, giving two blobs.
  EXPECT_EQ(deep->collapsed.files, 4u);
  EXPECT_EQ(deep->blobs.size(), 2u);
  ASSERT_EQ(deep->contributions.size(), 1u);
  // The trailing slashes must not make a second root, or every file would count twice.
  EXPECT_EQ(deep->contributions[0].roots.size(), 1u);
  EXPECT_EQ(deep->contributions[0].hashed, 3u);
  EXPECT_FALSE(deep->contributions[0].behind);
  {
    auto gatherings = gathered.gatherings.lock();
    // The second contribution replaces both the listing and the survey of the first; neither piles
    // up.
    EXPECT_EQ((*gatherings)->at("d").listings().size(), 1u);
    EXPECT_EQ((*gatherings)->at("d").surveys().size(), 1u);
  }
  EXPECT_EQ(found_here(gathered, digest(content(5, 'c'))), tmp / "top/inner/deep.txt");
  EXPECT_EQ(here_of(gathered, digest(one))->machine, "desk");
}

TEST(Forgetting, AForgottenPlaceholderIsRecordedByItsPromisedId) {
  Gathered gathered;
  // Asks for a new view on each call, since a view is a copy and does not follow later changes.
  const auto awaiting = [&] { return corpus_view(gathered, "d1")->awaiting; };
  ASSERT_TRUE(expect_machine(gathered, "d1", "Studio"));
  // Promising the same name again replaces its placeholder, so one machine is awaited and not two.
  ASSERT_TRUE(expect_machine(gathered, "d1", "Studio"));
  EXPECT_EQ(awaiting(), (std::vector<Instance>{{"Studio", "promised:Studio"}}));
  const auto view = forget_machine(gathered, "d1", "promised:Studio");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->awaiting.empty());
  // The id is kept after the placeholder has gone from the ledger, in a set of its own for each
  // decision.
  EXPECT_EQ((*gathered.forgotten.lock())->at("d1"),
            (std::set<std::string, std::less<>>{"promised:Studio"}));

  // Unknown ids and new decisions are let go too, and a broken lock says so.
  ASSERT_TRUE(forget_machine(gathered, "fresh", "nobody"));
  // Neither a ledger for the decision nor a machine of that id has to exist beforehand.
  EXPECT_TRUE((*gathered.forgotten.lock())->at("fresh").contains("nobody"));
  (*gathered.gatherings.lock()).poison();
  const auto broken = forget_machine(gathered, "d1", "inst-a");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), support::kPoisoned);
}

}  // namespace
}  // namespace parimonde::desktop::gathering::testing

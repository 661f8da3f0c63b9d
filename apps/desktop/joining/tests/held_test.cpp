/*
 * Checks the cache of held evidence and the two ways its bytes leave it, as a file and as a piece
 * for the page. The Held cases work on the cache alone and follow its byte total and its use
 * counter. The HeldAsFile cases fill a Joining by hand, with bytes and holdings set separately,
 * and place real files under a temporary folder. Failures come from a writer passed in or a
 * poisoned lock, so neither a full disk nor a second thread is needed.
 */
#include "apps/desktop/joining/held.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/joining/held_file.hpp"
#include "apps/desktop/joining/names.hpp"
#include "apps/desktop/joining/next.hpp"
#include "apps/desktop/joining/session_folder.hpp"
#include "apps/desktop/joining/tests/temporary_folder.hpp"

namespace parimonde::desktop::joining {
namespace {

namespace fs = std::filesystem;
using desktop::testing::read_all;
using desktop::testing::write_all;

SharedBytes bytes_of(std::size_t n, char fill = 'x') {
  return std::make_shared<const Bytes>(n, fill);
}

SharedBytes bytes_of(const std::string& text) { return std::make_shared<const Bytes>(text); }

// Asks order_of rather than refresh, because a refresh counts as a use and would change the order
// under test. The answer follows the order of `asked`, not of use.
std::vector<std::string> held_keys(const Held& held, const std::vector<std::string>& asked) {
  std::vector<std::string> out;
  for (const auto& key : asked)
    if (held.order_of(key)) out.push_back(key);
  return out;
}

// The limit is a parameter, so the cases run small: 100 bytes.
TEST(Held, TrimDropsTheLeastRecentlyUsedUntilWithinTheLimitNeverAKeptOne) {
  // `keep` is what trim must not drop, `left` the keys expected to survive and `total` the bytes
  // they add up to.
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;  // inserted as k1, k2, ... in this order
    Keys keep;
    std::vector<std::string> left;
    std::uint64_t total;
  };
  // Three of 56 bytes make 168: dropping k1 leaves 112, still over 100, and dropping k2 leaves 56.
  // With 30 and 80 the total is 110, and since k1 is kept the newer k2 has to go, leaving 30.
  const Case cases[] = {
      {"exactly the limit keeps all", {60, 40}, {}, {"k1", "k2"}, 100},
      {"the oldest, then the next", {56, 56, 56}, {"k3"}, {"k3"}, 56},
      {"a kept one is passed over, however old", {56, 56, 56}, {"k1"}, {"k1"}, 56},
      {"one over the limit dropped even though newest", {30, 80}, {"k1"}, {"k1"}, 30},
      {"a kept entry over the limit stays", {150}, {"k1"}, {"k1"}, 150},
      {"nothing may go", {70, 70}, {"k1", "k2"}, {"k1", "k2"}, 140},
  };
  for (const auto& c : cases) {
    Held held(100);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      keys.push_back("k" + std::to_string(i + 1));
      held.insert(keys.back(), bytes_of(c.sizes[i]));
    }
    held.trim(c.keep);
    EXPECT_EQ(held_keys(held, keys), c.left) << c.what;
    EXPECT_EQ(held.total(), c.total) << c.what;
  }
}

TEST(Held, AtTheRealLimitNothingIsTrimmedAndOneByteMoreDropsTheOldest) {
  // No limit is passed, so the default applies, which the totals below compare with kHeldLimit.
  Held held;
  // One shared buffer under sixteen keys: 512 MiB counted, 32 MiB in memory.
  const SharedBytes part = bytes_of(std::size_t{32} << 20);
  std::vector<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    keys.push_back("k" + std::to_string(i));
    held.insert(keys.back(), part);
  }
  held.trim({});
  EXPECT_EQ(held.total(), kHeldLimit);
  EXPECT_EQ(held_keys(held, keys).size(), 16u);
  held.insert("one more", bytes_of(1));
  held.trim({"one more"});
  // One byte over the limit costs a whole entry: without k0's 32 MiB the total is 480 MiB and one
  // byte, so k1 may stay.
  EXPECT_FALSE(held.order_of("k0"));
  EXPECT_TRUE(held.order_of("k1"));
  EXPECT_EQ(held.total(), kHeldLimit - part->size() + 1);
}

TEST(Held, InsertingAgainKeepsTheOldBytesAndMakesTheEntryNewest) {
  Held held(100);
  held.insert("a", bytes_of("first"));
  held.insert("b", bytes_of("other"));
  held.insert("a", bytes_of("second, longer"));
  // "first" and "other" are five bytes each; the longer text offered for "a" is not counted.
  EXPECT_EQ(held.total(), 10u);
  // The three inserts count 1, 2 and 3: the last moves "a" from 1 to 3 and leaves "b" at 2.
  EXPECT_EQ(*held.order_of("a"), 3u);
  EXPECT_EQ(*held.order_of("b"), 2u);
  const SharedBytes got = held.refresh("a");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "first");
  EXPECT_EQ(*held.order_of("a"), 4u);

  // A use of a key not held still counts; emptying keeps the count.
  EXPECT_EQ(held.refresh("absent"), nullptr);
  EXPECT_EQ(held.counter(), 5u);
  held.clear();
  EXPECT_EQ(held.total(), 0u);
  EXPECT_FALSE(held.order_of("a"));
  // The counter stood at 5 before the clear, so this insert is use 6.
  held.insert("c", bytes_of("x"));
  EXPECT_EQ(*held.order_of("c"), 6u);
}

// Permission bits only. A failed stat fails the test and reads as 0, since the struct starts
// zeroed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

class HeldAsFile : public ::testing::Test {
 protected:
  // Puts bytes in the cache without recording a holding, while the helper below does the reverse,
  // so a test can set up either half alone.
  void hold(const std::string& key, const std::string& text) {
    (*joining.held.lock())->insert(key, bytes_of(text));
  }
  void holding(const std::string& key, const std::string& called,
               comparators::Sense sense = comparators::Sense::Audio) {
    comparators::serve::Holding h;
    h.hash = key;
    h.called = called;
    h.sense = sense;
    (*joining.holdings.lock())->insert_or_assign(key, h);
  }

  // Declared before `joining`, so it is set up first and taken down last; session folders are made
  // inside it.
  testing::TemporaryFolder tmp;
  Joining joining;
};

TEST_F(HeldAsFile, PlacesTheHeldBytesOnceUnderTheHoldingsNameOrTrack) {
  // A key with no held bytes is a success with no path, not an error.
  EXPECT_EQ(held_as_file(joining, "aa").value(), std::nullopt);
  hold("aa", "RIFF one");
  hold("bb", "RIFF two");
  holding("bb", "take.wav");

  const auto track = held_as_file(joining, "aa");
  ASSERT_TRUE(track && *track) << (track ? "none" : track.error().message());
  EXPECT_EQ((*track)->filename(), placed_name("aa", "track"));
  // Two levels up: the file lies in the session folder, which lies directly in the temporary one.
  EXPECT_EQ((*track)->parent_path().parent_path(), tmp.path());
  EXPECT_EQ(read_all(**track), "RIFF one");
  EXPECT_EQ(mode_of(**track), 0600u);

  const auto take = held_as_file(joining, "bb");
  ASSERT_TRUE(take && *take);
  EXPECT_EQ((*take)->filename(), placed_name("bb", "take.wav"));
  // One session has one folder, so the second piece joins the first.
  EXPECT_EQ((*take)->parent_path(), (*track)->parent_path());

  // A file already there is used as it is.
  write_all(**take, "changed since");
  EXPECT_EQ(held_as_file(joining, "bb").value(), *take);
  EXPECT_EQ(read_all(**take), "changed since");
  // Only the two placed files: no part file stays behind.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator((*take)->parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST_F(HeldAsFile, AFailedWriteLeavesNothingAtTheNameAndALaterCallWrites) {
  hold("aa", "RIFF one");
  // This makes the session folder but not the file. The key has no holding, so held_as_file uses
  // the name "track" and arrives at the same path.
  const fs::path target = *place_for(joining, "aa", "track");
  // Fails without touching the disk, so the target must still be absent afterwards.
  const WriteWhole failing = [](const fs::path&, std::string_view) -> support::IoResult<void> {
    return std::unexpected(support::IoError::of(ENOSPC));
  };
  auto failed = held_as_file(joining, "aa", failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "No space left on device (os error 28)");
  EXPECT_FALSE(fs::exists(target));
  // The failure is not remembered: the same call with the default writer succeeds at the same
  // path.
  EXPECT_EQ(held_as_file(joining, "aa").value(), target);
  EXPECT_EQ(read_all(target), "RIFF one");
}

TEST_F(HeldAsFile, ALeaveMeanwhileAnswersNoneAndAPoisonedLockItsSentence) {
  hold("aa", "RIFF one");
  // The judge leaves while the file is written: the file stays, nobody is handed it.
  const WriteWhole leaving = [&](const fs::path& p, std::string_view data) {
    // Only the counter is raised, as in the first step of a leave. The folder stays recorded, so
    // place_for below still finds the written file.
    joining.session.fetch_add(1);
    return writing::bytes_into(p, data);
  };
  EXPECT_EQ(held_as_file(joining, "aa", leaving).value(), std::nullopt);
  EXPECT_EQ(read_all(*place_for(joining, "aa", "track")), "RIFF one");

  // The file is already in place by now, yet a poisoned lock still ends the call in an error.
  joining.holdings.lock()->poison();
  EXPECT_EQ(held_as_file(joining, "aa").error().message(),
            "poisoned lock: another task failed inside");
  joining.held.lock()->poison();
  EXPECT_EQ(held_as_file(joining, "aa").error().message(),
            "poisoned lock: another task failed inside");
}

// The page's scheme reads a piece of the pair in hand, with the media type its name gives;
// nothing for a key that is not a holding, a holding no longer held, or another file.
TEST_F(HeldAsFile, AHeldPieceOfThePairInHandIsAnsweredWithItsType) {
  // "aa" has both bytes and a holding, and its upper case extension must still give the image
  // type.
  hold("aa", "PNG bytes");
  holding("aa", "North.PNG", comparators::Sense::Image);
  holding("bb", "gone.png", comparators::Sense::Image);
  hold("cc", "PSD bytes");
  holding("cc", "plan.psd", comparators::Sense::Files);
  hold("dd", "not a holding");

  const auto piece = held_piece(joining, "aa");
  ASSERT_TRUE(piece && *piece);
  EXPECT_EQ(*(*piece)->bytes, "PNG bytes");
  EXPECT_EQ((*piece)->type, "image/png");
  // Each key misses something: "bb" has a holding but no bytes, "cc" has both but is a .psd file,
  // "dd" has bytes but no holding, and "ee" has neither.
  for (const char* key : {"bb", "cc", "dd", "ee"}) {
    SCOPED_TRACE(key);
    const auto none = held_piece(joining, key);
    // The call itself succeeds; the missing piece is the empty optional inside, apart from an
    // error such as a poisoned lock.
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
  }
  EXPECT_EQ(held_address("aa"), "parimonde://localhost/held/aa");
}

}  // namespace
}  // namespace parimonde::desktop::joining

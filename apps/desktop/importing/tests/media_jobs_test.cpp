// Presence, size and previews of media files, and the content hashes hosting needs.
#include <gtest/gtest.h>

#include "apps/desktop/importing/media_jobs.hpp"
#include "ingest/scanning/digest.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "store/caches.hpp"
#include "store/tests/workspace.hpp"
#include "support/sha256.hpp"

namespace parimonde::desktop::importing {
namespace {

namespace fs = std::filesystem;
using store::model::MediaKind;

// The expected hash is computed from the text the test wrote, not from the file.
std::string sha(std::string_view text) {
  return support::sha256_hex({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

// Only the fields the checks read are set; the file itself need not exist.
store::MediaItem item(const fs::path& path, std::optional<std::string> checksum = std::nullopt,
                      MediaKind kind = MediaKind::Image) {
  store::MediaItem m;
  m.path = path.string();
  m.checksum = std::move(checksum);
  m.kind = kind;
  return m;
}

// Only an ordinary file counts as present. Links are followed, so link.jpg has the 5 bytes of its
// target and a dangling link is missing, as is a folder that has a picture's name.
TEST(MarkMissingMedia, PresenceAndSize) {
  ingest::testing::ScratchFolder folder;
  const auto kept = folder.write("kept.jpg", "12345");
  const auto gone = folder.write("gone.jpg", "x");
  fs::remove(gone);
  fs::create_directories(folder / "now a folder.jpg");
  fs::create_symlink(kept, folder / "link.jpg");
  fs::create_symlink(folder / "nowhere", folder / "dangling.jpg");

  std::vector<store::Candidate> candidates(1);
  candidates[0].media = {item(kept), item(gone), item(folder / "now a folder.jpg"),
                         item(folder / "link.jpg"), item(folder / "dangling.jpg")};
  candidates[0].media[1].size_bytes = 9;  // a stale size goes
  mark_missing_media(candidates, std::nullopt);
  const auto& m = candidates[0].media;
  EXPECT_FALSE(m[0].missing);
  EXPECT_EQ(m[0].size_bytes, 5u);
  EXPECT_TRUE(m[1].missing);
  EXPECT_EQ(m[1].size_bytes, std::nullopt);
  EXPECT_TRUE(m[2].missing);
  EXPECT_FALSE(m[3].missing);
  EXPECT_EQ(m[3].size_bytes, 5u);
  EXPECT_TRUE(m[4].missing);
}

// A decision of thousands of files is looked over in shares: every item of every candidate
// is still asked after, whatever it was stored as (a share left out keeps its stale marks).
TEST(MarkMissingMedia, EveryItemOfALargeDecision) {
  ingest::testing::ScratchFolder folder;
  // 3001 is prime, so no split into several equal shares comes out even and the remainder has to
  // be covered too.
  constexpr std::size_t kCandidates = 3001;
  std::vector<store::Candidate> candidates(kCandidates);
  for (std::size_t k = 0; k < kCandidates; ++k) {
    // Sizes run from 0 to 6 bytes. Every seventh file is empty, which must give a size of 0 and
    // not count as missing.
    const auto kept = folder.write("kept " + std::to_string(k) + ".jpg", std::string(k % 7, 'x'));
    const auto gone = folder / ("gone " + std::to_string(k) + ".jpg");
    candidates[k].media = {item(kept), item(gone)};
    // Every third candidate keeps one item, so the number of items differs between candidates:
    // 3001 + 2000 = 5001 in all.
    if (k % 3 == 0) candidates[k].media.pop_back();
    // Each item starts with the opposite of the right answer, so one that is never visited fails
    // below.
    candidates[k].media[0].missing = true;
    if (candidates[k].media.size() > 1) candidates[k].media[1].size_bytes = 9;
  }
  mark_missing_media(candidates, std::nullopt);
  for (std::size_t k = 0; k < kCandidates; ++k) {
    const auto& m = candidates[k].media;
    ASSERT_FALSE(m[0].missing) << k;
    ASSERT_EQ(m[0].size_bytes, k % 7) << k;
    if (m.size() > 1) {
      ASSERT_TRUE(m[1].missing) << k;
      ASSERT_EQ(m[1].size_bytes, std::nullopt) << k;
    }
  }
}

// A preview is the file previews/<checksum>.jpg in the cache, given only to images with a camera
// raw extension. The other four items each fail one condition: not raw, no checksum, no such
// preview file, not an image. The media files themselves are absent, which does not matter for
// previews.
TEST(MarkMissingMedia, PreviewsOfCameraRawOnly) {
  ingest::testing::ScratchFolder folder;
  const auto cache = folder / "cache";
  folder.write("cache/previews/sum.jpg", "preview");
  std::vector<store::Candidate> candidates(1);
  candidates[0].media = {item(folder / "a.NEF", "sum"), item(folder / "b.jpg", "sum"),
                         item(folder / "c.cr2"), item(folder / "d.dng", "other"),
                         item(folder / "e.arw", "sum", MediaKind::Other)};
  mark_missing_media(candidates, cache);
  const auto& m = candidates[0].media;
  EXPECT_EQ(m[0].preview, (cache / "previews" / "sum.jpg").string());
  for (std::size_t i = 1; i < m.size(); ++i) EXPECT_EQ(m[i].preview, std::nullopt) << i;

  auto unknown = candidates;
  // The copy still carries the preview from the first run, so it is cleared to show that none is
  // set without a cache folder.
  unknown[0].media[0].preview.reset();
  mark_missing_media(unknown, std::nullopt);
  EXPECT_EQ(unknown[0].media[0].preview, std::nullopt);
  // The extension is compared without regard to case. "nef" alone is a file name without an
  // extension.
  EXPECT_TRUE(wants_preview("x.3FR"));
  EXPECT_FALSE(wants_preview("nef"));
}

// A decision with two candidates, so that one file can be held by both.
class AddressMedia : public store::testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("d");
    add_candidate("d", "a");
    add_candidate("d", "b");
  }
  // Writes the row directly and leaves the checksum unset, so the files cannot be told apart by a
  // stored one.
  void hold(const std::string& id, const std::string& candidate, const fs::path& path) {
    run("INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
        "VALUES (?1, ?2, ?3, 'IMAGE', 'PRIMARY', 0, 1)",
        id, candidate, path.string());
  }
  ingest::testing::ScratchFolder folder;
};

// Hashing takes three steps: unaddressed_media lists the files without a known hash, keyed by
// fingerprint, address_media hashes them, and the caller remembers the results. Skipping the last
// step would leave the same files listed again.
TEST_F(AddressMedia, SharedFileHashedOnceAndNeverAgain) {
  const auto shared = folder.write("shared.jpg", "shared bytes");
  const auto own = folder.write("own.jpg", "own bytes");
  hold("m1", "a", shared);
  hold("m2", "b", shared);
  hold("m3", "b", own);
  hold("m4", "b", folder / "gone.jpg");
  const std::vector<kernel::CandidateId> ids = {kernel::CandidateId("a"), kernel::CandidateId("b"),
                                                kernel::CandidateId("nobody")};
  const auto files = unaddressed_media(store(), ids);
  // Four rows give two files: the shared one is listed once and the missing one is left out. The
  // unknown candidate "nobody" adds nothing and is no error.
  ASSERT_EQ(files.size(), 2u);
  const auto pairs = address_media(files);
  ASSERT_EQ(pairs.size(), 2u);
  for (const auto& [print, hash] : pairs) {
    // Each result carries the key its file was listed under, so the path can be looked up again.
    const auto& path = files.at(print);
    EXPECT_EQ(hash, sha(path == shared ? "shared bytes" : "own bytes"));
    ASSERT_TRUE(store::Caches(store()).remember_content_hash(print, hash));
  }
  EXPECT_TRUE(unaddressed_media(store(), ids).empty());

  // A file that cannot be opened by the time it is hashed is passed over.
  std::map<std::string, fs::path> later = {{"x", folder / "gone.jpg"}, {"y", own}};
  fs::create_directories(folder / "dir");
  later["z"] = folder / "dir";
  // Only "y" can be read. The missing file and the folder are dropped without failing the rest, so
  // a caller may get fewer pairs than it passed files.
  EXPECT_EQ(address_media(later).size(), 1u);
}

}  // namespace
}  // namespace parimonde::desktop::importing

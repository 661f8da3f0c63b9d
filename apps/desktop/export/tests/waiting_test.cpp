// The waiting area and the durable move of a finished export to its destination.
#include "apps/desktop/export/waiting.hpp"

#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace fs = std::filesystem;
using desktop::testing::read_all;
using desktop::testing::write_all;

// Sorted because directory_iterator gives no fixed order. Hidden names are listed too, so a part
// file left behind would make the comparisons below fail.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Puts the cache and the destinations under one temporary root, so that a commit between them can
// be a plain rename. The cache folder is not made here; new_waiting_file creates it on demand.
class Waiting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolves symbolic links up front, so paths built from root_ have the form that fs::canonical
    // yields inside waiting_export.
    root_ = fs::canonical(dir_.path());
    cache_ = root_ / "cache";
    fs::create_directories(root_ / "out");
  }
  // A finished export waiting in the folder.
  fs::path waiting(const std::string& content, std::string_view ext = "md") {
    // Only a path comes back from new_waiting_file; the file starts to exist with write_all.
    auto path = new_waiting_file(cache_, ext);
    EXPECT_TRUE(path) << path.error().message();
    write_all(*path, content);
    return *path;
  }
  support::testing::TempFolder dir_;
  fs::path root_;
  std::optional<fs::path> cache_;
};

TEST_F(Waiting, ACommitOnOneFileSystemRenamesAndASecondIsRefused) {
  const fs::path temp = waiting("# report\n");
  EXPECT_EQ(temp.parent_path(), *cache_ / "exports");
  // The fixed 4 opening the third group is the version digit of a random UUID.
  EXPECT_TRUE(std::regex_match(
      temp.filename().string(),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.md")));
  // The answer's path is the destination as given, not made canonical.
  const std::string destination = (root_ / "out" / ".." / "out" / "report.md").string();
  auto committed = commit_export(cache_, temp, destination);
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_EQ(*committed, (ExportOutcome{destination, 1}));
  EXPECT_EQ(read_all(root_ / "out/report.md"), "# report\n");
  EXPECT_EQ(names_in(root_ / "out"), std::vector<std::string>{"report.md"});
  EXPECT_FALSE(fs::exists(temp));

  // The first commit moved the file away, so fs::canonical in waiting_export fails and the refusal
  // comes before the destination is touched.
  auto again = commit_export(cache_, temp, destination);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), kNotWaiting);
}

// A rename across file systems fails, which sends commit_export through place. The listing with
// report.csv alone shows that the part file took the final name and left nothing beside it.
TEST_F(Waiting, ACommitToAnotherFileSystemCopiesThroughAPartFile) {
  // Only the unique name of this folder is used, to get a folder of its own under /dev/shm.
  support::testing::TempFolder shm_root;  // placed under the temporary folder; see below
  const fs::path shm = fs::path("/dev/shm") / shm_root.path().filename();
  std::error_code e;
  fs::create_directories(shm, e);
  if (e || fs::status(shm).type() != fs::file_type::directory) GTEST_SKIP() << "no /dev/shm here";
  const fs::path temp = waiting("a,b\n1,2\n", "csv");
  auto committed = commit_export(cache_, temp, (shm / "report.csv").string());
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_EQ(read_all(shm / "report.csv"), "a,b\n1,2\n");
  EXPECT_EQ(names_in(shm), std::vector<std::string>{"report.csv"});
  EXPECT_FALSE(fs::exists(temp));
  fs::remove_all(shm);
}

TEST_F(Waiting, PartFilesAreHiddenAndNamedAfterTheDestination) {
  struct Case {
    std::string destination;
    std::string pattern;
  };
  // Long enough to be shortened: 160 characters are kept, then "~" and 16 hex digits. With the
  // dots, the 32 random digits and "part" the file name comes to 216 characters.
  const std::string long_name(200, 'n');
  const std::vector<Case> cases = {
      {"report.md", "\\.report\\.md\\.[0-9a-f]{32}\\.part"},
      {"sub/..", "\\.export\\.[0-9a-f]{32}\\.part"},
      {long_name, "\\." + std::string(160, 'n') + "~[0-9a-f]{16}\\.[0-9a-f]{32}\\.part"},
  };
  // The destination "sub/.." has "sub" as its parent path, so its part file is created in there
  // and the folder must exist.
  fs::create_directories(root_ / "out/sub");
  for (const Case& c : cases) {
    auto staged = stage_beside(root_ / "out" / c.destination);
    ASSERT_TRUE(staged) << c.destination;
    EXPECT_TRUE(std::regex_match(staged->part.filename().string(), std::regex(c.pattern)))
        << staged->part;
    fs::remove(staged->part);
  }
}

TEST_F(Waiting, OnlyARegularFileDirectlyInsideTheFolderIsWaiting) {
  const fs::path temp = waiting("x");
  const fs::path folder = temp.parent_path();
  write_all(root_ / "outside.md", "keep");
  fs::create_symlink(root_ / "outside.md", folder / "link.md");
  fs::create_directories(folder / "sub");
  write_all(folder / "sub/inner.md", "inner");
  // Each path fails a different way: the link resolves to a file outside, inner.md has "sub" as
  // its parent, outside.md was never in the folder, "sub" is no regular file and none.md does not
  // exist.
  for (const fs::path& p : {folder / "link.md", folder / "sub/inner.md", root_ / "outside.md",
                            folder / "sub", folder / "none.md"}) {
    auto committed = commit_export(cache_, p, (root_ / "out/x.md").string());
    ASSERT_FALSE(committed) << p;
    EXPECT_EQ(committed.error().message(), kNotWaiting);
    // Discarding such a path reports success but removes nothing, as the checks after the loop
    // confirm.
    EXPECT_TRUE(discard_export(cache_, p)) << p;
  }
  EXPECT_EQ(read_all(root_ / "outside.md"), "keep");
  EXPECT_TRUE(fs::exists(folder / "sub/inner.md"));
  EXPECT_FALSE(fs::exists(root_ / "out/x.md"));
  ASSERT_TRUE(discard_export(cache_, temp));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(Waiting, AFolderThatTakesNoNewFileGetsTheFileWrittenInPlace) {
  const fs::path locked = root_ / "locked";
  fs::create_directories(locked);
  // The old text has 31 bytes and the new one 3, so the check for "new" holds only if the file is
  // cut after writing.
  write_all(locked / "report.md", "an older and much longer report");
  // The folder refuses new entries and renames even to root; its file stays writable.
  if (std::system(("chattr +i " + locked.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "skipped: this file system keeps no immutable flag";
  const fs::path temp = waiting("new");
  auto committed = commit_export(cache_, temp, (locked / "report.md").string());
  (void)std::system(("chattr -i " + locked.string()).c_str());
  // Checked only after the flag is taken off again, since a failed assertion leaves the test and
  // the locked folder could not be removed.
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_EQ(read_all(locked / "report.md"), "new");
  EXPECT_EQ(names_in(locked), std::vector<std::string>{"report.md"});
  EXPECT_FALSE(fs::exists(temp));
}

// The missing cache is noticed before any path is looked at, so /tmp/x and /tmp/y need not exist.
TEST(WaitingFolder, WithoutACacheFolderEveryCommandRefuses) {
  const std::optional<fs::path> none;
  EXPECT_EQ(commit_export(none, "/tmp/x", "/tmp/y").error().message(), kNoExportsDir);
  EXPECT_EQ(discard_export(none, "/tmp/x").error().message(), kNoExportsDir);
  EXPECT_EQ(new_waiting_file(none, "md").error().message(), kNowhere);
}

}  // namespace
}  // namespace parimonde::desktop::exporting

/*
 * Scans small folder trees built on disk and compares each report with exact lists of files,
 * refusals and hidden counts, so order is checked along with content. Each scan test fills its own
 * scratch folder first, and the helpers flatten a report into strings that can be compared. The
 * last test leaves the disk alone and holds path_before to a plain component-by-component
 * comparison.
 */
#include "ingest/scanning/scan.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Compared whole, so both the wording and the number of the refusal matter.
const std::string kNotFound = "No such file or directory (os error 2)";

// Keeps the report's order, so a scan that finds the right files in the wrong order still fails.
std::vector<std::string> relatives(const ScanReport& r) {
  std::vector<std::string> out;
  for (const auto& f : r.files) out.push_back(f.relative.string());
  return out;
}

// Each refusal as "{path relative to base}: {sentence}".
std::vector<std::string> refusals(const ScanReport& r, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& x : r.refusals)
    out.push_back(relative_to(x.path, base).string() + ": " + x.sentence);
  return out;
}

using Names = std::vector<std::string>;

// "sub" must come before "sub-x", although "-" (0x2D) sorts below "/" (0x2F): comparing whole
// strings would put sub-x/c.jpg ahead of sub/b.jpg.
TEST(ScanFolder, ListsInComponentOrderWithThePathAsGiven) {
  ScratchFolder scratch;
  scratch.write("top/sub-x/c.jpg", "c");
  scratch.write("top/sub/b.jpg", "b");
  scratch.write("top/a.jpg", "a");
  scratch.write("top/sub/deeper/d.txt", "d");
  // The path as the caller gave it, not its canonical form.
  const fs::path given = scratch.path() / "top" / "sub" / "..";
  auto report = scan_folder(given);
  ASSERT_TRUE(report);
  EXPECT_EQ(relatives(*report), (Names{"a.jpg", "sub/b.jpg", "sub/deeper/d.txt", "sub-x/c.jpg"}));
  EXPECT_EQ(report->files[1].path, given / "sub" / "b.jpg");
  EXPECT_EQ(report->files[1].title, "B");
  EXPECT_TRUE(report->refusals.empty());
  EXPECT_EQ(report->skipped_hidden, 0u);
}

TEST(ScanFolder, CountsHiddenNamesAndPassesThemOver) {
  ScratchFolder scratch;
  scratch.write(".DS_Store", "x");
  scratch.write(".git/config", "x");
  scratch.write("Thumbs.db", "x");
  scratch.write("desktop.ini", "x");
  scratch.write("sub/.hidden.jpg", "x");
  scratch.write("thumbs.db", "x");
  scratch.write("Desktop.ini", "x");
  scratch.write(".\xFF-not-text.txt", "x");  // not UTF-8, so never taken as hidden
  auto report = scan_folder(scratch.path());
  ASSERT_TRUE(report);
  // The five are .DS_Store, .git, Thumbs.db, desktop.ini and sub/.hidden.jpg. The match is
  // case-sensitive, so thumbs.db and Desktop.ini are listed instead.
  EXPECT_EQ(report->skipped_hidden, 5u);
  EXPECT_EQ(relatives(*report), (Names{".\xFF-not-text.txt", "Desktop.ini", "thumbs.db"}));
}

TEST(ScanFolder, RefusesWhatItMustNotReadAndGoesOn) {
  ScratchFolder scratch;
  const fs::path top = scratch / "top";
  scratch.write("top/kept.txt", "kept");
  scratch.write("top/inner/target.md", "inner");
  scratch.write("outside/secret.txt", "secret");
  // A blocking open of a pipe that has no writer waits for one, so the scan has to judge the entry
  // by its kind before reading.
  ASSERT_EQ(::mkfifo((top / "pipe").c_str(), 0600), 0);
  fs::create_symlink(scratch / "outside/secret.txt", top / "out.txt");
  fs::create_symlink("inner/target.md", top / "in.md");
  fs::create_symlink("inner", top / "folder-link");
  fs::create_symlink(scratch / "outside", top / "outside-link");
  fs::create_symlink("missing.txt", top / "dangling.txt");
  fs::create_symlink("pipe", top / "pipe-link");

  auto report = scan_folder(top);
  ASSERT_TRUE(report);
  // A link to a file inside the folder is listed under its own name, beside its target. The two
  // links to folders show up nowhere: not as files, refusals or hidden names.
  EXPECT_EQ(relatives(*report), (Names{"in.md", "inner/target.md", "kept.txt"}));
  EXPECT_EQ(report->files[0].path, top / "in.md");
  // Refusals are sorted too. A link is judged by what it leads to, so pipe-link gets the same
  // sentence as pipe.
  EXPECT_EQ(refusals(*report, top), (Names{
                                        "dangling.txt: " + kNotFound,
                                        "out.txt: " + std::string(LINK_OUTSIDE),
                                        "pipe: " + std::string(NOT_ORDINARY),
                                        "pipe-link: " + std::string(NOT_ORDINARY),
                                    }));
  EXPECT_EQ(report->skipped_hidden, 0u);
}

// The hidden-name rule applies to what a scan comes across, not to the path it was given.
TEST(ScanFolder, OneFileGivenDirectlyIsDescribedWhateverItsName) {
  ScratchFolder scratch;
  const auto hidden = scratch.write("dir/.secret.txt", "x");
  auto report = scan_folder(hidden);
  ASSERT_TRUE(report);
  EXPECT_EQ(relatives(*report), (Names{".secret.txt"}));
  EXPECT_EQ(report->skipped_hidden, 0u);

  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  // Inside a folder a pipe is one refusal among the results; as the starting path it fails the
  // whole scan.
  auto pipe = scan_folder(scratch / "pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message(), (scratch / "pipe").string() + " is not a folder");
}

TEST(ScanFolder, OnlyAPathThatIsNeitherFolderNorFileFails) {
  ScratchFolder scratch;
  auto missing = scan_folder(scratch / "no such");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), (scratch / "no such").string() + " is not a folder");
  // The byte 0xFF is not valid UTF-8, so the message carries U+FFFD (EF BF BD) in its place.
  EXPECT_EQ(IngestError::not_a_folder("/tmp/a\xFF").message(),
            "/tmp/a\xEF\xBF\xBD is not a folder");
  auto empty = scan_folder(scratch.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->files.empty());
}

TEST(PathBefore, ComparesComponentsAsBytes) {
  EXPECT_TRUE(path_before("a/sub/b", "a/sub-x/a"));
  EXPECT_TRUE(path_before("a/sub", "a/sub/b"));
  // Equal paths are not before each other, as a strict ordering for sorting requires.
  EXPECT_FALSE(path_before("a/sub/b", "a/sub/b"));
  EXPECT_TRUE(path_before("a/Z", "a/a"));
  // Holds only if bytes compare as unsigned: 0xC3 as a signed char would be negative and sort
  // before "z".
  EXPECT_TRUE(path_before("a/z", "a/\xC3\xA9"));

  // Every pair in both orders agrees with comparing the components one by one, written
  // plainly or not ("!" and " " sort below "/" as bytes, above it as a component's end).
  auto by_components = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const auto& x, const auto& y) { return x.native() < y.native(); });
  };
  // Doubled slashes separate like one, so "/r//a" and "/r/a" tie, while a trailing slash adds an
  // empty last component and makes "/r/a/" sort after "/r/a".
  const char* paths[] = {"/r/a",   "/r/a/b", "/r/a!",  "/r/a b",   "/r/ab",   "/r/a/",
                         "/r//a",  "/r/a//b", "r/a",   "/r",       "/r/a/b/c", "/r/\xFF",
                         "/r/a.b", "!r/a",   "/r/a\x01", "/r/A/b", ""};
  for (const char* a : paths)
    for (const char* b : paths)
      EXPECT_EQ(path_before(a, b), by_components(a, b)) << a << " | " << b;
}

}  // namespace
}  // namespace parimonde::ingest

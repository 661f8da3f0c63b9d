#include "ingest/vetted.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::string kNotFound = "No such file or directory (os error 2)";

struct stat lstat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

std::string contents(OpenFile& file) {
  std::string out(64, '\0');
  auto n = file.read_full(std::as_writable_bytes(std::span(out)));
  EXPECT_TRUE(n);
  out.resize(n ? *n : 0);
  return out;
}

// "opened <contents>" or the refusal, so a mismatch reads plainly.
std::string shown(support::Result<OpenFile, std::string> r) {
  return r ? "opened " + contents(*r) : r.error();
}
std::string shown(support::IoResult<OpenFile> r) {
  return r ? "opened " + contents(*r) : r.error().message();
}

// The canonical path of a fresh folder "root" in the scratch folder.
fs::path made_root(const ScratchFolder& scratch) {
  fs::create_directories(scratch / "root");
  return fs::canonical(scratch / "root");
}

class Vetted : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  fs::path root = made_root(scratch);
};

TEST_F(Vetted, OrdinaryOpensOnlyRegularFiles) {
  const auto file = scratch.write("root/a.txt", "alpha");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(shown(open_ordinary(file)), "opened alpha");
  // A FIFO without a writer answers at once instead of waiting for one.
  auto pipe = open_ordinary(root / "pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message(), NOT_ORDINARY);
  EXPECT_TRUE(pipe.error().is_invalid_input());
  // A folder opens, and its type refuses it.
  auto folder = open_ordinary(root);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), NOT_ORDINARY);
  EXPECT_TRUE(folder.error().is_invalid_input());

  auto missing = open_ordinary(root / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), kNotFound);
  EXPECT_FALSE(missing.error().is_invalid_input());
}

TEST_F(Vetted, OpensTheFileTheWalkSawAndNothingElse) {
  const auto file = scratch.write("root/a.txt", "alpha");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(shown(open_vetted(file, Seen::of(lstat_of(file)), root)), "opened alpha");
  EXPECT_EQ(shown(open_vetted(root / "pipe", Seen::of(lstat_of(root / "pipe")), root)),
            NOT_ORDINARY);

  // Replaced by another file (a new inode) between listing and opening.
  const Seen seen = Seen::of(lstat_of(file));
  scratch.write("root/b.txt", "beta");
  fs::rename(root / "b.txt", file);
  EXPECT_EQ(shown(open_vetted(file, seen, root)), CHANGED);
  EXPECT_EQ(shown(open_vetted(root / "gone.txt", seen, root)), kNotFound);
}

TEST_F(Vetted, LinksLeadOnlyInsideTheRoot) {
  scratch.write("root/sub/target.txt", "inside");
  scratch.write("elsewhere.txt", "outside");
  fs::create_symlink("sub/target.txt", root / "in");
  fs::create_symlink(scratch.path() / "elsewhere.txt", root / "out");
  fs::create_symlink("nothing-here", root / "dangling");
  // A sibling whose name merely begins with the root's name lies outside.
  fs::create_directories(scratch.path() / "root-x");
  scratch.write("root-x/near.txt", "near");
  fs::create_symlink(scratch.path() / "root-x/near.txt", root / "near");

  auto vetted = [&](const char* name, const std::optional<fs::path>& r) {
    return shown(open_vetted(root / name, Seen::of(lstat_of(root / name)), r));
  };
  EXPECT_EQ(vetted("in", root), "opened inside");
  EXPECT_EQ(vetted("out", root), LINK_OUTSIDE);
  EXPECT_EQ(vetted("near", root), LINK_OUTSIDE);
  EXPECT_EQ(vetted("dangling", root), kNotFound);
  // Without a root every link is refused, and an ordinary file is not checked further.
  EXPECT_EQ(vetted("in", std::nullopt), LINK_OUTSIDE);
  EXPECT_EQ(vetted("sub/target.txt", std::nullopt), "opened inside");

  EXPECT_EQ(link_stays_inside(root / "in", root).value(), root / "sub/target.txt");
  EXPECT_EQ(link_stays_inside(root / "dangling", root).error(), kNotFound);
}

TEST_F(Vetted, AFolderAboveRepointedElsewhereIsRefused) {
  const auto file = scratch.write("root/sub/f.txt", "moved");
  const Seen seen = Seen::of(lstat_of(file));
  // The same file, but its folder now lives outside and a link stands in its place.
  fs::rename(root / "sub", scratch.path() / "sub");
  fs::create_symlink(scratch.path() / "sub", root / "sub");
  EXPECT_EQ(shown(open_vetted(file, seen, root)), NO_LONGER_INSIDE);
}

// Through the folder the walk vetted, an entry is opened in that folder by its name: the
// file listed there, never one a link or a repointed path names instead.
TEST_F(Vetted, AnEntryOpenedInItsVettedFolder) {
  const auto file = scratch.write("root/sub/f.txt", "listed");
  scratch.write("elsewhere.txt", "outside");
  scratch.write("out/f.txt", "outside");
  const int fd = ::open((root / "sub").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const OpenFile folder(fd);
  const Seen seen = Seen::of(lstat_of(file));
  struct stat opened {};
  EXPECT_EQ(shown(open_vetted(file, seen, root, &opened, folder.fd())), "opened listed");
  EXPECT_EQ(FileId::of(opened), seen.id);

  // The folder's path now names a link to somewhere else: the listed folder still holds it.
  fs::rename(root / "sub", root / "moved");
  fs::create_symlink(scratch.path() / "out", root / "sub");
  EXPECT_EQ(shown(open_vetted(file, seen, root, nullptr, folder.fd())), "opened listed");
  EXPECT_EQ(shown(open_vetted(file, seen, root)), CHANGED);  // by its path: another file

  // The entry itself became a link since it was listed.
  fs::remove(root / "moved/f.txt");
  fs::create_symlink(scratch.path() / "elsewhere.txt", root / "moved/f.txt");
  EXPECT_EQ(shown(open_vetted(file, seen, root, nullptr, folder.fd())), CHANGED);
  fs::remove(root / "moved/f.txt");
  EXPECT_EQ(shown(open_vetted(file, seen, root, nullptr, folder.fd())), kNotFound);
}

TEST_F(Vetted, TheRootFolderItselfAmongTheAncestorsCountsAsInside) {
  const auto file = scratch.write("root/deep/f.txt", "x");
  fs::create_symlink(root, scratch.path() / "alias");
  auto opened = open_ordinary(file);
  ASSERT_TRUE(opened);
  // The kernel reports root/deep/f.txt, which does not begin with alias's text.
  EXPECT_TRUE(sits_inside(*opened, file, scratch.path() / "alias"));
  EXPECT_EQ(sits_inside(*opened, file, root / "deep-not").error(), kNotFound);
  fs::create_directories(root / "other");
  EXPECT_EQ(sits_inside(*opened, file, root / "other").error(), NO_LONGER_INSIDE);
}

TEST(IsInside, ComparesWholeComponents) {
  EXPECT_TRUE(is_inside("/a/b/file", "/a/b"));
  EXPECT_TRUE(is_inside("/a/b", "/a/b"));
  EXPECT_TRUE(is_inside("/a/b/file", "/"));
  EXPECT_FALSE(is_inside("/a/bc/file", "/a/b"));
  EXPECT_FALSE(is_inside("/a", "/a/b"));
}

}  // namespace
}  // namespace parimonde::ingest

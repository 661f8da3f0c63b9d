// The two passes of a corpus survey over fixture trees: what pass one lists and in which
// order, and what pass two hashes, on how many workers, against sha256sum.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ingest/scanning/corpus_union.hpp"
#include "ingest/scanning/manifest_sizes.hpp"
#include "ingest/scanning/manifest_survey.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest::manifest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const Instance kMachine{"desk", "id-1"};

// Each entry as "path-under-root size KIND", for tables that read plainly.
std::vector<std::string> listed(const Manifest& m, const fs::path& root) {
  std::vector<std::string> out;
  for (const Entry& e : m.entries) {
    const std::string path = e.path.native();
    // The "/" added to the root keeps a sibling such as "root-x" from counting as inside it. A
    // path outside the root is marked with "!", so it cannot pass for an expected line.
    const std::string under =
        path.starts_with(root.native() + "/") ? path.substr(root.native().size() + 1) : "!" + path;
    out.push_back(under + " " + std::to_string(e.size) + " " + std::string(json_name(e.kind)));
  }
  return out;
}

std::string sha256sum(const fs::path& path) {
  const std::string command = "sha256sum '" + path.string() + "'";
  FILE* p = ::popen(command.c_str(), "r");
  char out[65] = {};
  // If the command fails, the result is empty or short and so equals no 64-digit hash.
  const std::size_t n = p ? std::fread(out, 1, 64, p) : 0;
  if (p) ::pclose(p);
  return std::string(out, n);
}

// Builds a fresh tree for each test. The files expected in the listing have lengths 1 to 9, each
// used once, so a length picks out one file, or two where a link leads to it. Hidden files and the
// system files hold one byte, the same length as a.jpg.
class Passes : public ::testing::Test {
 protected:
  Passes() {
    scratch.write("root/a.jpg", "1");
    scratch.write("root/sub/b.jpg", "22");
    scratch.write("root/sub-x/c.jpg", "333");
    // This pair and sub / sub-x tell component order from plain text order: "." and "-" both sort
    // before "/", so comparing whole strings would put a.b before a/b and sub-x before sub/.
    scratch.write("root/a/b", "4444");
    scratch.write("root/a.b", "55555");
    scratch.write("root/sub/deeper/d.mp3", "666666");
    scratch.write("root/.hidden.txt", "h");
    scratch.write("root/.git/config", "h");
    scratch.write("root/sub/.DS_Store", "h");
    scratch.write("root/Thumbs.db", "h");
    scratch.write("root/desktop.ini", "h");
    // Differs from the skipped Thumbs.db and desktop.ini in case alone, and both are listed. The
    // tree therefore needs a file system that tells case apart.
    scratch.write("root/thumbs.db", "7777777");
    scratch.write("root/Desktop.ini", "88888888");
    scratch.write("root/.\xff-not-text", "999999999");
    scratch.write("outside/far.txt", "outside!!!");
    // Of the four links only this one, to a regular file inside the root, is listed. The others
    // lead to a folder, out of the root and to nothing.
    fs::create_symlink("a.b", root / "link-in.txt");
    fs::create_symlink("sub", root / "link-to-folder");
    fs::create_symlink(scratch / "outside/far.txt", root / "link-out.txt");
    fs::create_symlink("missing", root / "dangling");
    ::mkfifo((root / "pipe").c_str(), 0600);
  }
  // Declared before `root`, which is built from it; members are initialized in order of
  // declaration.
  ScratchFolder scratch;
  fs::path root = scratch / "root";
};

TEST_F(Passes, SizesListsRegularFilesInComponentOrder) {
  const Manifest m = sizes(root, kMachine, true);
  EXPECT_EQ(m.machine, kMachine);
  EXPECT_EQ(m.root, root);
  EXPECT_EQ(listed(m, root), (std::vector<std::string>{
                                 ".\xff-not-text 9 OTHER",  // not UTF-8: never hidden
                                 "Desktop.ini 8 OTHER",
                                 "a/b 4 OTHER",  // a/b before a.b: by component
                                 "a.b 5 OTHER",
                                 "a.jpg 1 IMAGE",
                                 "link-in.txt 5 TEXT",  // the link's path, the target's length
                                 "sub/b.jpg 2 IMAGE",
                                 "sub/deeper/d.mp3 6 AUDIO",
                                 "sub-x/c.jpg 3 IMAGE",
                                 "thumbs.db 7 OTHER",
                             }));
  for (const Entry& e : m.entries) EXPECT_FALSE(e.hash);

  // With false as the last argument, only files directly in the root are listed and no subfolder
  // is entered.
  EXPECT_EQ(
      listed(sizes(root, kMachine, false), root),
      (std::vector<std::string>{".\xff-not-text 9 OTHER", "Desktop.ini 8 OTHER", "a.b 5 OTHER",
                                "a.jpg 1 IMAGE", "link-in.txt 5 TEXT", "thumbs.db 7 OTHER"}));
}

TEST_F(Passes, SizesKeepsTheRootAsNamed) {
  // Walked through a link and a "." component: paths are joined, never resolved.
  fs::create_symlink(root, scratch / "via");
  const fs::path named = scratch / "via" / "." / "sub";
  const Manifest m = sizes(named, kMachine, false);
  EXPECT_EQ(m.root, named);
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(m.entries[0].path, named / "b.jpg");

  // A root that does not exist, or is a file, gives a manifest without entries that still carries
  // the root it was asked for.
  for (const fs::path& nothing : {scratch / "missing", root / "a.jpg"}) {
    const Manifest empty = sizes(nothing, kMachine, true);
    EXPECT_EQ(empty.root, nothing);
    EXPECT_TRUE(empty.entries.empty()) << nothing;
  }
}

TEST_F(Passes, SurveyDealsPositionsRoundRobinOnAtMostOneWorkerAFile) {
  const Manifest m = sizes(root, kMachine, true);
  // Sizes 1, 2, 3 match a.jpg, sub/b.jpg and sub-x/c.jpg: positions 4, 6 and 8.
  const std::set<std::uint64_t> three{1, 2, 3};
  using Plan = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(survey_plan(m, three, 8), (Plan{{4}, {6}, {8}}));
  // Positions are dealt in turn: 4 to the first worker, 6 to the second, 8 to the first again.
  // With eight workers allowed, three files still make three lists, and zero workers count as one.
  // When no length matches, the plan is one empty list, not an empty plan.
  EXPECT_EQ(survey_plan(m, three, 2), (Plan{{4, 8}, {6}}));
  EXPECT_EQ(survey_plan(m, three, 1), (Plan{{4, 6, 8}}));
  EXPECT_EQ(survey_plan(m, three, 0), (Plan{{4, 6, 8}}));
  EXPECT_EQ(survey_plan(m, {12345}, 8), (Plan{{}}));
  EXPECT_EQ(survey_plan(Manifest{}, three, 8), (Plan{{}}));
}

TEST_F(Passes, SurveyHashesTheNamedLengthsAsSha256sumDoes) {
  const Manifest before = sizes(root, kMachine, true);
  const Manifest after = survey(before, {1, 2, 3, 5}, 8);
  EXPECT_EQ(after.machine, before.machine);
  EXPECT_EQ(after.root, before.root);
  ASSERT_EQ(after.entries.size(), before.entries.size());
  std::size_t hashed = 0;
  for (std::size_t i = 0; i < after.entries.size(); ++i) {
    const Entry& e = after.entries[i];
    EXPECT_EQ(e.path, before.entries[i].path);
    // Length 5 belongs to a.b and link-in.txt, the others to one file each, which makes the five
    // hashes counted below.
    if (e.size == 1 || e.size == 2 || e.size == 3 || e.size == 5) {
      ASSERT_TRUE(e.hash) << e.path;
      EXPECT_EQ(*e.hash, sha256sum(e.path)) << e.path;
      ++hashed;
    } else {
      EXPECT_FALSE(e.hash) << e.path;
    }
  }
  EXPECT_EQ(hashed, 5u);                 // a.b and the link to it count twice
  EXPECT_FALSE(before.entries[4].hash);  // the given manifest is not changed
  EXPECT_EQ(survey(before, {12345}, 8), before);
  // The number of workers must not affect the result: zero gives the same manifest as eight.
  EXPECT_EQ(survey(before, {1, 2, 3, 5}, 0), after);
}

TEST_F(Passes, SurveyLeavesWhatCannotBeReadSafelyAsItWas) {
  Manifest m = sizes(root, kMachine, false);
  // A made-up hash that tells three outcomes apart: still "old" means the entry was left alone,
  // none means it never got a hash, and anything else must be the digest of the present content.
  const std::string old(64, 'e');
  for (Entry& e : m.entries) e.hash = old;
  // Since pass one: one file deleted, one replaced (read as it is now), a link turned to
  // lead out; and entries no walk would list: a pipe (never waited on), a file outside.
  fs::remove(root / "a.jpg");
  // Seven bytes, like the file it replaces, so the entry's length still fits while the content
  // differs.
  scratch.write("root/thumbs.db.new", "7654321");
  fs::rename(root / "thumbs.db.new", root / "thumbs.db");
  fs::remove(root / "link-in.txt");
  fs::create_symlink(scratch / "outside/far.txt", root / "link-in.txt");
  m.entries.push_back(Entry{root / "pipe", 0, FileKind::Other, std::nullopt});
  m.entries.push_back(Entry{scratch / "outside/far.txt", 10, FileKind::Text, std::nullopt});
  // Names the length of every entry, the pipe's 0 and the outside file's 10 included, so an entry
  // left alone was turned down for what it is and not for its length.
  const Manifest after = survey(m, {0, 1, 5, 7, 8, 9, 10}, 4);
  std::vector<std::string> kept;
  for (const Entry& e : after.entries) {
    const std::string name = e.path.filename().native();
    if (!e.hash)
      kept.push_back(name + " none");
    else if (*e.hash == old)
      kept.push_back(name + " old");
    else
      EXPECT_EQ(*e.hash, sha256sum(e.path)) << e.path;
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"a.jpg old", "link-in.txt old", "pipe none",
                                            "far.txt none"}));
}

TEST_F(Passes, AFileDeletedBetweenThePassesIsUnshared) {
  const Manifest listed_first = sizes(root, kMachine, false);
  fs::remove(root / "a.b");
  // Both entries of length 5 lose their content with the one deletion, since the link now dangles.
  // No other length is asked for, so no entry has a hash and all of them end up unshared.
  const Manifest m = survey(listed_first, {5}, 4);  // a.b and the link to it
  const Corpus c = Corpus::of(std::vector{m});
  EXPECT_EQ(c.blobs.size(), 0u);
  EXPECT_EQ(c.unshared.size(), m.entries.size());
}

}  // namespace
}  // namespace parimonde::ingest::manifest

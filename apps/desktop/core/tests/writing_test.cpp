/*
 * Checks that files are replaced whole through a temporary part file beside the target.
 * part_stem() and part_path() build the part's hidden name from the target's name, the process id
 * and a call number; bytes() writes there and renames it over the target, making missing folders
 * first, while bytes_into() requires the folder to exist. A write also removes parts of the same
 * target that are over an hour old, and a failed one must leave neither a part nor a changed
 * target.
 */
#include "apps/desktop/core/writing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop::writing {
namespace {

namespace fs = std::filesystem;
using desktop::testing::read_all;
using desktop::testing::TempFolder;
using desktop::testing::write_all;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // Keeps the nine permission bits and drops the file type, so the result compares directly with
  // 0600.
  return st.st_mode & 0777;
}

bool is_lower_hex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Hidden names are listed too, so a forgotten part file shows up. Sorting is needed because a
// directory is read in no particular order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// A negative duration moves the time into the future.
void age(const fs::path& p, std::chrono::minutes by) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - by);
}

TEST(PartStem, ShortNamesStandWholeAndLongOnesAreCutOnACharacterBoundary) {
  // 180 bytes is the longest name used as it is; one byte more and it is cut.
  const std::string exact(180, 'a');
  EXPECT_EQ(part_stem(exact), exact);
  EXPECT_EQ(part_stem("instance.json"), "instance.json");

  struct Case {
    std::string name;
    std::size_t kept;  // bytes of the name before "~"
  };
  // "é" is two bytes: placed at bytes 159-160 it straddles the cut and is left out whole.
  const std::string straddling = std::string(159, 'a') + "é" + std::string(20, 'b');
  // "€" is three bytes at 158-160: it too straddles byte 160.
  const std::string three = std::string(158, 'a') + "€" + std::string(20, 'b');
  // Ending exactly at byte 160, the character stays.
  const std::string fits = std::string(158, 'a') + "é" + std::string(21, 'b');
  // All four names are 181 bytes long, just over the limit. The cut goes back from byte 160 to the
  // nearest character boundary: the two-byte character starting at 159 leaves 159 bytes, and the
  // three-byte one starting at 158 leaves 158.
  const Case cases[] = {
      {std::string(181, 'a'), 160},
      {straddling, 159},
      {three, 158},
      {fits, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    ASSERT_GT(c.name.size(), 180u);
    const std::string stem = part_stem(c.name);
    // The 17 extra bytes are the tilde and 16 hex digits, so a shortened stem has at most 160 + 17
    // = 177 bytes.
    ASSERT_EQ(stem.size(), c.kept + 17);
    EXPECT_EQ(stem.substr(0, c.kept), c.name.substr(0, c.kept));
    EXPECT_EQ(stem[c.kept], '~');
    EXPECT_TRUE(is_lower_hex(stem.substr(c.kept + 1)));
    EXPECT_LE(stem.size(), 177u);
  }
  // The digits are the start of the whole name's SHA-256.
  EXPECT_EQ(part_stem(std::string(181, 'a')).substr(161),
            // python3: hashlib.sha256(b"a" * 181).hexdigest()[:16]
            "9ce4e58a8e1314bf");
}

TEST(PartStem, PartFileNamesCarryStemPidAndCall) {
  EXPECT_EQ(part_path("/x/y", "updates.json", 4242, 0), fs::path("/x/y/.updates.json.4242.0.part"));
  // An empty folder gives a bare relative name with no slash in front.
  EXPECT_EQ(part_path("", "seats.json", 7, 12), fs::path(".seats.json.7.12.part"));
  struct Case {
    fs::path path;
    std::string name;
  };
  const Case cases[] = {
      {"/a/instance.json", "instance.json"},     {"/a/..", "file"},       {"/a/.", "file"},
      {std::string("/a/\xff\xfe.json"), "file"}, {"/a/é.json", "é.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_as_text(c.path), c.name) << c.path;
}

TEST(WritingBytes, RefusesAPathWithNoFolder) {
  // Neither path names a file inside a folder: the first is empty and the second is the root
  // itself.
  for (const fs::path& p : {fs::path(""), fs::path("/")}) {
    auto r = bytes(p, "x");
    ASSERT_FALSE(r) << p;
    // This refusal has its own wording, without the os error suffix that system failures carry,
    // while the code still lets a caller test for invalid_argument.
    EXPECT_EQ(r.error().message(), "a file with no directory to put it in");
    EXPECT_EQ(r.error().code, std::errc::invalid_argument);
  }
}

TEST(WritingBytes, CreatesMissingFoldersAndLeavesOnlyTheTargetWithMode0600) {
  TempFolder tmp;
  const fs::path target = tmp / "one/two/three/instance.json";
  ASSERT_TRUE(bytes(target, "{\n}"));
  EXPECT_EQ(read_all(target), "{\n}");
  EXPECT_EQ(mode_of(target), 0600u);
  // The part file has become the target through the rename, so nothing else may remain in the
  // folder.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"instance.json"});

  // Replacing a file of mode 0644 leaves the new content at 0600.
  const fs::path open_file = tmp / "updates.json";
  // The old file starts out readable by others. Because it is replaced and not written in place,
  // its looser mode must not pass to the new content.
  write_all(open_file, "old");
  ::chmod(open_file.c_str(), 0644);
  ASSERT_TRUE(bytes(open_file, "new"));
  EXPECT_EQ(read_all(open_file), "new");
  EXPECT_EQ(mode_of(open_file), 0600u);
}

// Into a folder that is gone, nothing is made: neither the folder nor the file.
TEST(WritingBytes, IntoAMissingFolderFailsWithoutMakingIt) {
  TempFolder tmp;
  const fs::path target = tmp / "gone/track.wav";
  auto r = bytes_into(target, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(tmp / "gone"));
  // Once the folder exists the same call succeeds, so the missing folder was the sole cause of the
  // failure.
  fs::create_directory(tmp / "gone");
  ASSERT_TRUE(bytes_into(target, "x"));
  EXPECT_EQ(read_all(target), "x");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(WritingBytes, AFailedRenameLeavesNoPartFileAndTheTargetUnchanged) {
  TempFolder tmp;
  // A non-empty folder cannot be replaced by a file.
  const fs::path target = tmp / "seats.json";
  fs::create_directory(target);
  write_all(target / "inside", "kept");
  // The part file can be written beside the target, and the failure comes at the final rename. The
  // part must then be removed, or each failed attempt would leave one behind.
  auto r = bytes(target, "new");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().code.value(), 0);
  EXPECT_NE(r.error().message().find(" (os error "), std::string::npos);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"seats.json"});
  EXPECT_EQ(read_all(target / "inside"), "kept");
}

TEST(WritingBytes, SweepsOnlyStalePartsOfTheTargetBeingWritten) {
  TempFolder tmp;
  // The names carry another process id, as if left by a process that stopped midway. They differ
  // in age or in target, the two things that decide what a write may remove.
  const fs::path two_hours = tmp / ".seats.json.999999.3.part";
  const fs::path half_hour = tmp / ".seats.json.999999.4.part";
  const fs::path other_target = tmp / ".updates.json.999999.5.part";
  for (const auto& p : {two_hours, half_hour, other_target}) write_all(p, "left behind");
  age(two_hours, std::chrono::minutes(120));
  age(half_hour, std::chrono::minutes(30));
  age(other_target, std::chrono::minutes(120));

  ASSERT_TRUE(bytes(tmp / "seats.json", "[]"));
  EXPECT_FALSE(fs::exists(two_hours));
  // A part half an hour old may belong to a write still going on in another process, so it is left
  // alone.
  EXPECT_TRUE(fs::exists(half_hour));
  EXPECT_TRUE(fs::exists(other_target));

  // The other target's stale part goes when that target is written.
  ASSERT_TRUE(bytes(tmp / "updates.json", "{}"));
  EXPECT_FALSE(fs::exists(other_target));
  // The second write is for another target, so it has no reason to touch this part either.
  EXPECT_TRUE(fs::exists(half_hour));
}

TEST(WritingBytes, StalePartsAreHiddenDotPartFilesOlderThanAnHour) {
  TempFolder tmp;
  struct Case {
    std::string name;
    int minutes_old;  // negative: in the future
    bool stale;
  };
  // The ages of 61 and 59 minutes lie just either side of the hour, leaving a minute for the test
  // to run. A time in the future, as after a clock change, does not count as old.
  const Case cases[] = {
      {".a.json.1.0.part", 61, true},    {".a.json.1.1.part", 59, false},
      {".a.json.1.2.part", -120, false}, {"a.json.1.3.part", 120, false},  // not hidden
      {".a.json.1.4.tmp", 120, false},                                     // not a part file
  };
  for (const auto& c : cases) {
    write_all(tmp / c.name, "x");
    age(tmp / c.name, std::chrono::minutes(c.minutes_old));
  }
  const auto stale = stale_parts_in(tmp.path());
  for (const auto& c : cases) {
    // The order of the returned paths is not fixed, so each name is looked up, including those
    // that must be absent.
    const bool found = std::find(stale.begin(), stale.end(), tmp / c.name) != stale.end();
    EXPECT_EQ(found, c.stale) << c.name;
  }
}

}  // namespace
}  // namespace parimonde::desktop::writing

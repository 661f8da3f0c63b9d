/*
 * Checks which paths an AssetScope lets through and which files it protects. allows() judges a
 * path, which need not exist: hidden parts, the kernel folders and JSON files directly in the
 * configuration folder are refused, and admit_file() and admit_folder() open hidden places without
 * lifting the JSON refusal. protects() works apart from paths, on a device and inode number, once
 * protect_own_files() has given the scope the program's folders.
 */
#include "apps/desktop/core/asset_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "apps/desktop/core/own_files.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, ServesOrdinaryFilesAndRefusesHiddenPathsAndTheConfigurationJson) {
  const AssetScope scope(fs::path("/home/u/conf/com.parimonde.desktop"));
  struct Case {
    const char* path;
    bool allowed;
  };
  // One hidden part anywhere is enough to refuse a path: notes.txt is an ordinary name, but the
  // .git above it decides. A path must also be absolute, and the bare root is refused.
  const Case cases[] = {
      {"/home/u/Pictures/chair one.jpg", true},
      {"/home/u/Música/ñandú.flac", true},
      {"/home/u/.cache/com.parimonde.desktop/previews/ab.jpg", false},
      {"/home/u/project/.git/notes.txt", false},
      {"/home/u/.hidden", false},
      {"/home/u/conf/com.parimonde.desktop/instance.json", false},
      {"/home/u/conf/com.parimonde.desktop/updates.json", false},
      {"/home/u/conf/com.parimonde.desktop/notes.txt", true},
      // Only files directly inside the folder are denied.
      {"/home/u/conf/com.parimonde.desktop/sub/data.json", true},
      {"/home/u/conf/other/instance.json", true},
      {"relative/file.png", false},
      {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
}

// The hidden .config part refuses even sub/data.json, which is served when the same folder sits
// under a visible parent.
TEST(AssetScope, UnderAHiddenConfigurationHomeNothingOfItIsServed) {
  const AssetScope scope(fs::path("/home/u/.config/com.parimonde.desktop"));
  EXPECT_FALSE(scope.allows("/home/u/.config/com.parimonde.desktop/sub/data.json"));
  EXPECT_FALSE(scope.allows("/home/u/.config/com.parimonde.desktop/instance.json"));
}

TEST(AssetScope, DroppedPathsAreServedEvenWhenHiddenButNeverTheDeniedFiles) {
  const fs::path config("/home/u/conf/com.parimonde.desktop");
  AssetScope scope(config);
  // Admitting a file opens that one path, so other.png beside it in the hidden folder stays
  // refused.
  scope.admit_file("/home/u/.stash/picked.png");
  // Admitting a folder opens the folder itself and the visible files directly in it. A hidden file
  // inside, or one a level deeper, would need its own admission.
  scope.admit_folder("/home/u/.photos/trip");
  scope.admit_file(config / "instance.json");
  scope.admit_file(config / ".json");
  scope.admit_file(config / ".old.json");
  // updates.json is never admitted by itself, so its refusal below shows that the denial also
  // outranks an admitted folder.
  scope.admit_folder(config);
  struct Case {
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"/home/u/.stash/picked.png", true},
      {"/home/u/.stash/other.png", false},
      {"/home/u/.photos/trip", true},
      {"/home/u/.photos/trip/a.jpg", true},
      {"/home/u/.photos/trip/.b.jpg", false},
      {"/home/u/.photos/trip/deeper/c.jpg", false},
      {"/home/u/conf/com.parimonde.desktop/instance.json", false},
      {"/home/u/conf/com.parimonde.desktop/updates.json", false},
      // The wildcard matches no leading dot but may match nothing.
      {"/home/u/conf/com.parimonde.desktop/.json", false},
      {"/home/u/conf/com.parimonde.desktop/.old.json", true},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
}

TEST(AssetScope, AConfigurationHomeReachedThroughALinkIsStillDenied) {
  testing::TempFolder tmp;
  fs::create_directories(tmp / "real/com.parimonde.desktop");
  fs::create_directory_symlink(tmp / "real", tmp / "linked");
  // The scope is given the linked spelling, yet has to recognise the folder under its real path
  // too; comparing with the given text alone would let the resolved path through.
  const AssetScope scope(tmp / "linked/com.parimonde.desktop");
  // The file channel resolves links before asking.
  const fs::path resolved = fs::canonical(tmp / "linked/com.parimonde.desktop") / "instance.json";
  EXPECT_FALSE(scope.allows(resolved));
  EXPECT_FALSE(scope.allows(tmp / "linked/com.parimonde.desktop/instance.json"));
  // This file lies beside the configuration folder, not in it, so its .json ending does not
  // matter. The temporary folder is made canonical because it may itself be reached through a
  // link.
  EXPECT_TRUE(scope.allows(fs::canonical(tmp.path()) / "real/other.json"));
}

TEST(AssetScope, NothingUnderTheKernelFoldersIsServed) {
  // With no configuration folder there is no JSON denial, and none of these paths has a hidden
  // part, so the kernel folder rule alone must refuse them.
  const AssetScope scope(std::nullopt);
  for (const char* p : {"/proc/self/environ", "/proc/1/mem", "/sys/kernel/notes", "/proc"})
    EXPECT_FALSE(scope.allows(p)) << p;
  // The rule matches whole leading parts of the path: a proc folder further down is ordinary, and
  // /system merely starts with the same letters as /sys.
  EXPECT_TRUE(scope.allows("/home/u/proc/notes.txt"));
  EXPECT_TRUE(scope.allows("/system/notes.txt"));
}

// The program's own files are known by identity: a hard link or another path to one is
// still it, a journal created after the scope is covered, and a copy is not.
TEST(AssetScope, TheProgramsOwnFilesAreProtectedByIdentity) {
  testing::TempFolder tmp;
  const Folders folders{tmp / "data", tmp / "config", std::nullopt};
  fs::create_directories(tmp / "data");
  fs::create_directories(tmp / "config");
  AssetScope scope(folders.config);
  // None of the files exists yet at this point, so identities collected once during this call
  // could not cover them.
  protect_own_files(scope, folders);
  std::ofstream(tmp / "data/workspace.parim") << "db";
  std::ofstream(tmp / "data/workspace.parim-wal") << "wal";
  std::ofstream(tmp / "data/workspace.parim-shm") << "shm";
  std::ofstream(tmp / "config/instance.json") << "{}";
  // A hard link shares the device and inode of its target, while the copy gets an inode of its
  // own. That pair of numbers is all protects() is given.
  fs::create_hard_link(tmp / "data/workspace.parim", tmp / "hard.bin");
  fs::copy_file(tmp / "data/workspace.parim", tmp / "copy.bin");
  const auto identity = [](const fs::path& p) {
    // Zeroed first, so that a failed stat reports a failure and still returns defined values.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
  };
  for (const char* name : {"data/workspace.parim", "data/workspace.parim-wal",
                           "data/workspace.parim-shm", "config/instance.json", "hard.bin"}) {
    const struct stat st = identity(tmp / name);
    EXPECT_TRUE(scope.protects(st.st_dev, st.st_ino)) << name;
  }
  const struct stat copy = identity(tmp / "copy.bin");
  EXPECT_FALSE(scope.protects(copy.st_dev, copy.st_ino));
}

}  // namespace
}  // namespace parimonde::desktop

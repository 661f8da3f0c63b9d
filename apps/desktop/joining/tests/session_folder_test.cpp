/*
 * Checks where joined files are placed: one folder for each joining state, made inside the folder
 * TMPDIR names when a path is first asked for, and shared by later placements. Each test points
 * TMPDIR at a folder of its own, so whatever appears there was made by the calls under test.
 */
#include "apps/desktop/joining/session_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "apps/desktop/joining/names.hpp"
#include "apps/desktop/joining/tests/temporary_folder.hpp"

namespace parimonde::desktop::joining {
namespace {

namespace fs = std::filesystem;

// Accepts only the lowercase, dashed form of 36 characters. Index 14 opens the third group, where
// a UUID carries its version digit.
bool is_uuid_v4(const std::string& s) {
  if (s.size() != 36 || s[14] != '4') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-'
             : std::string_view("0123456789abcdef").find(s[i]) == std::string_view::npos)
      return false;
  }
  return true;
}

TEST(PlaceFor, MakesOnePrivateFolderInTheTemporaryFolderOnFirstNeed) {
  testing::TemporaryFolder tmp;
  Joining joining;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  auto placed = place_for(joining, "k", "Report.pdf");
  ASSERT_TRUE(placed) << placed.error().message();
  const fs::path folder = placed->parent_path();
  EXPECT_EQ(folder.parent_path(), tmp.path());
  const std::string name = folder.filename();
  ASSERT_TRUE(name.starts_with("parimonde-joined-")) << name;
  // The prefix "parimonde-joined-" is 17 characters long, so the UUID starts at index 17.
  EXPECT_TRUE(is_uuid_v4(name.substr(17))) << name;
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits and leaves the permissions, which must give access to the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(placed->filename(), placed_name("k", "Report.pdf"));
  EXPECT_FALSE(fs::exists(*placed));  // the file is the caller's to write

  EXPECT_EQ(place_for(joining, "k", "Report.pdf").value(), *placed);
  EXPECT_EQ(place_for(joining, "other", "x").value().parent_path(), folder);
  // Three placements under two keys have left a single entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(PlaceFor, ATemporaryFolderThatCannotHoldOneAnswersWhyAndIsTriedAgain) {
  testing::TemporaryFolder tmp;
  Joining joining;
  std::ofstream(tmp.path() / "a file") << "not a folder";
  // TMPDIR now names an ordinary file, so no folder can be made beneath it.
  tmp.point_at(tmp.path() / "a file");
  auto refused = place_for(joining, "k", "x.pdf");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Not a directory (os error 20)");
  // A failed attempt must not be remembered as the folder, or the retry below could not succeed.
  EXPECT_EQ(*joining.folder.lock().value(), std::nullopt);

  tmp.point_at(tmp.path());
  auto placed = place_for(joining, "k", "x.pdf");
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(placed->parent_path().parent_path(), tmp.path());

  joining.folder.lock()->poison();
  EXPECT_EQ(place_for(joining, "k", "x.pdf").error().message(),
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace parimonde::desktop::joining

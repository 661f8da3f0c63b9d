/*
 * Checks both results of take_drop: the JSON payload for the page, and the paths it admits to the
 * AssetScope passed in. Each test starts from a fresh scope and drops URIs on it; the first then
 * asks the scope about dropped and undropped files in a real folder tree.
 */
#include "apps/desktop/shell/drops.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <glib.h>
#include <unistd.h>

#include "support/json.hpp"

namespace parimonde::desktop::shell {
namespace {

namespace fs = std::filesystem;

// Empty when GLib cannot make a URI, as for a relative path.
std::string uri_of(const fs::path& p) {
  gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = u ? u : "";
  g_free(u);
  return out;
}

class TakeDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("parimonde-drops-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / ".hidden" / "box");
    // Resolved only now, because canonical fails on a path that does not exist yet.
    root_ = fs::canonical(root_);
    std::ofstream(root_ / ".hidden" / "ünï code.txt") << "a";
    std::ofstream(root_ / ".hidden" / "box" / "inside.png") << "b";
    std::ofstream(root_ / ".hidden" / "box" / ".dot.png") << "c";
    std::ofstream(root_ / ".hidden" / "left out.txt") << "d";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(TakeDrop, ReportsLocalPathsInOrderAndAdmitsThem) {
  AssetScope scope(std::nullopt);
  const fs::path file = root_ / ".hidden" / "ünï code.txt";
  const fs::path folder = root_ / ".hidden" / "box";
  // Never created: a missing file is still reported in the payload.
  const fs::path gone = root_ / "gone.txt";
  std::string payload = take_drop(
      {uri_of(file), "https://example.invalid/page", uri_of(folder), uri_of(gone)}, scope);

  auto doc = support::json::parse(payload);
  ASSERT_TRUE(doc);
  const auto& v = doc->root();
  EXPECT_EQ(v.at("type"), "drop");
  ASSERT_EQ(v.at("paths").size(), 3u);  // the web address is not a file
  EXPECT_EQ(v.at("paths")[0], file.string());
  EXPECT_EQ(v.at("paths")[1], folder.string());
  EXPECT_EQ(v.at("paths")[2], gone.string());

  EXPECT_TRUE(scope.allows(file));
  EXPECT_TRUE(scope.allows(folder / "inside.png"));
  // Dropping a folder admits its visible files, but not a dot file inside it.
  EXPECT_FALSE(scope.allows(folder / ".dot.png"));
  // A sibling of the dropped file stays refused, so the drop did not open the whole hidden folder.
  EXPECT_FALSE(scope.allows(root_ / ".hidden" / "left out.txt"));
}

TEST_F(TakeDrop, NothingLocalGivesAnEmptyDrop) {
  AssetScope scope(std::nullopt);
  EXPECT_EQ(take_drop({"https://example.invalid/a", "not a uri"}, scope),
            R"({"type":"drop","paths":[]})");
  EXPECT_EQ(take_drop({}, scope), R"({"type":"drop","paths":[]})");
}

}  // namespace
}  // namespace parimonde::desktop::shell

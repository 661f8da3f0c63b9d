#include "apps/desktop/core/previews.hpp"

#include <gtest/gtest.h>

namespace parimonde::desktop::previews {
namespace {

TEST(Previews, CameraRawExtensionsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"/p/IMG_1.NEF", true},
      {"/p/a.cr3", true},
      {"/p/a.Dng", true},
      {"/p/a.3fr", true},
      {"x3f.x3f", true},
      {"/p/a.jpg", false},
      {"/p/nef", false},
      {"/p/.nef", false},
      {"/p/a.nef/", false},
      {"..", false},
      {"", false},
      {"/p/a.nef.txt", false},
      {"/p/a.", false},
      {"/p/archive.tar.arw", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(wanted(path), expected) << path;
}

TEST(Previews, KeptUnderTheFolderByChecksum) {
  EXPECT_EQ(preview_file("/cache/app", "ab12"),
            std::filesystem::path("/cache/app/previews/ab12.jpg"));
}

}  // namespace
}  // namespace parimonde::desktop::previews

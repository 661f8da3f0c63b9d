#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/desktop/importing/pictures.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "support/sha256.hpp"

namespace parimonde::desktop::importing {
namespace {

using ingest::testing::ScratchFolder;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string hash(std::string_view bytes) {
  return support::sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

TEST(WritePicture, NamedByContentAndTheKindItsBytesShow) {
  ScratchFolder dir;
  const fs::path folder = dir / "a" / "pictures";
  // The document calls it a GIF named evil.sh; its bytes are a PNG.
  const ingest::Inline png{0, 1, "\x89PNG picture bytes", "gif", "../../evil.sh"};
  const auto stored = write_picture(folder, png);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (folder / (hash(png.bytes) + ".png")).string());
  EXPECT_EQ(slurp(*stored), png.bytes);
  // Only the stored file is left: no part file, nothing outside the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(dir / "evil.sh"));

  const ingest::Inline jpeg{0, 1, "\xFF\xD8\xFF jpeg", "png", std::nullopt};
  EXPECT_TRUE(write_picture(folder, jpeg)->ends_with(".jpeg"));
  EXPECT_FALSE(write_picture(folder, {0, 1, "not a picture", "png", "x.png"}));
}

TEST(WritePicture, AStoredCopyIsNeverRewritten) {
  ScratchFolder dir;
  const ingest::Inline png{0, 1, "\x89PNG first", "png", std::nullopt};
  const fs::path target = dir / (hash(png.bytes) + ".png");
  dir.write(target.filename(), "kept as it is");
  EXPECT_EQ(write_picture(dir.path(), png), target.string());
  EXPECT_EQ(slurp(target), "kept as it is");
}

TEST(WritePicture, AFailedWriteLeavesNothingBehind) {
  ScratchFolder dir;
  const ingest::Inline png{0, 1, "\x89PNG bytes", "png", std::nullopt};
  // A file where the folder should be: it cannot be made.
  dir.write("blocked", "");
  EXPECT_FALSE(write_picture(dir / "blocked", png));
  EXPECT_FALSE(write_picture(dir / "blocked" / "below", png));
  // The last step of the write fails (a folder holds the name): no picture, no part file.
  const fs::path folder = dir / "pictures";
  fs::create_directories(folder / (hash(png.bytes) + ".png"));
  EXPECT_FALSE(write_picture(folder, png));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(folder / (hash(png.bytes) + ".png")));
}

}  // namespace
}  // namespace parimonde::desktop::importing

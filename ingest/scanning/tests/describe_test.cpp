/*
 * Checks how a file on disk is turned into a description: a title made from its name, its path
 * relative to a base, and its size, time, fingerprint and measurements. The two string functions
 * are checked against fixed tables. The other tests write files into a scratch folder, open them
 * through described() and compare the result with values worked out from the bytes written. The
 * last test also needs ffmpeg to make a sound file and a file system that can hold sparse files.
 */
#include "ingest/scanning/describe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ingest/scanning/digest.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

struct TitleCase {
  std::string path;
  std::string title;
};

class TitleFromName : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleFromName, Table) {
  EXPECT_EQ(title_from_name(GetParam().path), GetParam().title) << GetParam().path;
}

// Only the last extension is dropped, so archive.tar.gz keeps ".tar", and a leading dot does not
// start one, so .bashrc becomes "Bashrc". Separators and runs of spaces, the no-break space
// included, become one space. Upper-casing the first letter can lengthen it: a leading sharp s
// turns into "SS", while one inside the word stays. A name with nothing left, or one that is not
// UTF-8, gives "Untitled".
INSTANTIATE_TEST_SUITE_P(
    Names, TitleFromName,
    ::testing::Values(TitleCase{"my_holiday-photo_01.jpg", "My holiday photo 01"},
                      TitleCase{"dir/.hidden.txt", "Hidden"}, TitleCase{"---.txt", "Untitled"},
                      TitleCase{"_ - _.md", "Untitled"},
                      TitleCase{"stra\u00DFe.txt", "Stra\u00DFe"},
                      TitleCase{"\u00DFtra\u00DFe.txt", "SStra\u00DFe"},
                      TitleCase{"  two   words\u00A0here .pdf", "Two words here"},
                      TitleCase{"\u00E9t\u00E9.mp3", "\u00C9t\u00E9"},
                      TitleCase{"archive.tar.gz", "Archive.tar"}, TitleCase{".bashrc", "Bashrc"},
                      TitleCase{"noext", "Noext"}, TitleCase{"a/b/", "B"},
                      TitleCase{"", "Untitled"}, TitleCase{"/", "Untitled"},
                      TitleCase{"x/..", "Untitled"}, TitleCase{"bad\xFF.txt", "Untitled"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(RelativeTo, RemovesTheBaseComponentWise) {
  EXPECT_EQ(relative_to("/a/b/sub/c.jpg", "/a/b"), "sub/c.jpg");
  EXPECT_EQ(relative_to("/a/b/sub/c.jpg", "/a/b/"), "sub/c.jpg");
  // "/a/b" is a prefix of this text but not of its components, since "bc" is not "b", so the path
  // comes back whole.
  EXPECT_EQ(relative_to("/a/bc/c.jpg", "/a/b"), "/a/bc/c.jpg");
  EXPECT_EQ(relative_to("c.jpg", ""), "c.jpg");
}

support::IoResult<ScannedFile> described(const fs::path& path, const fs::path& base) {
  auto file = open_ordinary(path);
  EXPECT_TRUE(file) << path;
  return describe(path, base, std::move(*file));
}

TEST(Describe, TakesEveryFactFromTheOneOpenFile) {
  ScratchFolder scratch;
  // The explicit length 10 keeps the zero byte that would otherwise end the literal. After the six
  // signature bytes come width and height, low byte first: 2D 01 is 0x012D = 301 and BB 00 is 187.
  // With 20 zero bytes added the file is 30 bytes long.
  const auto path = scratch.write("photos/Beach_day.gif",
                                  std::string("GIF89a\x2D\x01\xBB\0", 10) + std::string(20, '\0'));
  // The first element is the access time, the second the modification time. 250'000'000 ns are 250
  // ms, hence the 1'700'000'000'250 expected below.
  const timespec times[2] = {{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto f = described(path, scratch.path());
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->path, path);
  EXPECT_EQ(f->relative, "photos/Beach_day.gif");
  EXPECT_EQ(f->title, "Beach day");
  EXPECT_EQ(f->kind, FileKind::Image);
  EXPECT_EQ(f->size, 30u);
  EXPECT_EQ(f->modified, 1'700'000'000'250);
  // Computed again from the path; it can match only because neither the bytes nor the modification
  // time changed in between.
  EXPECT_EQ(f->fingerprint, fingerprint(path).value());
  EXPECT_EQ(f->width, 301u);
  EXPECT_EQ(f->height, 187u);
  EXPECT_EQ(f->audio, std::nullopt);

  // Only pictures are measured for their size: the same bytes named as text are not.
  const auto text =
      scratch.write("notes.txt", std::string("GIF89a\x2D\x01\xBB\0", 10) + std::string(20, '\0'));
  auto t = described(text, scratch.path());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind, FileKind::Text);
  EXPECT_EQ(t->width, std::nullopt);
  // An empty file is described too.
  auto empty = described(scratch.write("empty.png", ""), scratch.path());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(empty->width, std::nullopt);
  // A picture format the size reader does not know.
  auto jp2 = described(scratch.write("scan.jp2", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) +
                                                     std::string(40, '\0')),
                       scratch.path());
  ASSERT_TRUE(jp2);
  EXPECT_EQ(jp2->kind, FileKind::Image);
  EXPECT_EQ(jp2->width, std::nullopt);
  EXPECT_EQ(jp2->height, std::nullopt);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Describe, FilesAboveTheMeasureLimitAreNotMeasured) {
  ScratchFolder scratch;
  const auto wav = scratch / "tone.wav";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=0.2 '" + wav.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // A PNG cut off after 24 bytes: signature 8, chunk length 4, "IHDR" 4, then width and height,
  // high byte first, 00 00 01 2D = 301 and 00 00 00 BB = 187. That is enough to be measured while
  // the file is small, as checked below, so a missing width later comes from the length alone.
  const auto png = scratch.write("big.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"
                                                        "\0\0\x01\x2D\0\0\0\xBB",
                                                        24));
  auto small = described(wav, scratch.path());
  ASSERT_TRUE(small);
  EXPECT_NE(small->audio, std::nullopt);
  EXPECT_EQ(described(png, scratch.path())->width, 301u);

  // Sparse files of 3 GiB whose headers stay readable.
  const std::string tone = read_all(wav);
  const auto big_wav = scratch.write("big.wav", tone);
  for (const auto& path : {big_wav, png}) {
    // Growing a file with truncate adds a hole that reads as zeros, so the header stays in place.
    // The LL suffix matters: 3 << 30 is 3221225472, too large for a 32-bit int.
    ASSERT_EQ(::truncate(path.c_str(), 3LL << 30), 0);
    auto f = described(path, scratch.path());
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->size, 3ull << 30);
    EXPECT_EQ(f->fingerprint.size(), 64u);
    EXPECT_EQ(f->audio, std::nullopt) << path;
    EXPECT_EQ(f->width, std::nullopt) << path;
    EXPECT_FALSE(f->title.empty());
  }
}

}  // namespace
}  // namespace parimonde::ingest

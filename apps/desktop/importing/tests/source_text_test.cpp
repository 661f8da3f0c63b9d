/*
 * Checks what text, if any, source_text takes from a scanned file of a given kind. Each test
 * writes real files into a scratch folder, wraps the path and kind in a ScannedFile, and passes it
 * along with a map of readings keyed by path. Text and tables come back whole, documents as
 * converted text, and pictures only when the map holds a reading for them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "apps/desktop/importing/source_text.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::desktop::importing {
namespace {

using ingest::FileKind;
using ingest::testing::ScratchFolder;

ingest::ScannedFile scanned(const std::filesystem::path& path, FileKind kind) {
  ingest::ScannedFile f;
  f.path = path;
  f.kind = kind;
  return f;
}

std::optional<std::string> text_of(const std::optional<CandidateSource>& s) {
  if (!s) return std::nullopt;
  EXPECT_FALSE(s->opened);
  return s->text;
}

TEST(SourceText, TheRuleTable) {
  ScratchFolder dir;
  const std::string words = "<h1>Title</h1><p>one two three four five six</p>";
  const struct {
    std::string_view name;
    std::string file;
    std::string bytes;
    FileKind kind;
    std::optional<std::string> text;
  } cases[] = {
      {"text whole, blank lines kept", "a.txt", "\n\nHello\n\n", FileKind::Text, "\n\nHello\n\n"},
      {"empty text file", "e.txt", "", FileKind::Text, ""},
      {"text not UTF-8", "l.txt", "caf\xE9", FileKind::Text, std::nullopt},
      {"csv of kind OTHER, whole", "t.csv", "name\nLamp\n", FileKind::Other, "name\nLamp\n"},
      {"json of kind TEXT, whole", "t.JSON", "[{\"a\":1}]", FileKind::Text, "[{\"a\":1}]"},
      {"table not UTF-8", "b.csv", "caf\xE9", FileKind::Other, std::nullopt},
      {"document with text, refusal dropped", "d.html", words, FileKind::Document,
       "# Title\n\none two three four five six\n"},
      {"document of white space", "w.html", "<p>   </p>", FileKind::Document, std::nullopt},
      {"picture not recognised", "p.png", "\x89PNG", FileKind::Image, std::nullopt},
      {"audio", "s.wav", "RIFF", FileKind::Audio, std::nullopt},
      {"video", "v.mp4", "....", FileKind::Video, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.file, c.bytes);
    const auto source = source_text(scanned(path, c.kind), {});
    EXPECT_EQ(text_of(source), c.text) << c.name;
    if (source) {
      EXPECT_EQ(source->path, path.string()) << c.name;
    }
  }
  EXPECT_FALSE(source_text(scanned(dir / "gone.txt", FileKind::Text), {}));
}

TEST(SourceText, ARecognisedPictureGivesItsTrimmedTextAndTheReading) {
  ScratchFolder dir;
  const auto path = dir.write("scan.jpg", "\xFF\xD8\xFF");
  // The region's offsets 3 to 13 count in the untrimmed text, where "Read words" starts after a
  // line break and two spaces. The source's own text is trimmed, but the reading must come back
  // unchanged so that these offsets still fit.
  ingest::Opened reading{
      "\n  Read words  \n", {}, {{0.5f, 3, 13, 1, std::nullopt, std::nullopt}}, {}, {}};
  const auto source = source_text(scanned(path, FileKind::Image), {{path, reading}});
  ASSERT_TRUE(source);
  EXPECT_EQ(source->text, "Read words");
  EXPECT_EQ(source->opened, reading);
}

TEST(SourceText, TextOverTheCapGivesNothingWithoutReadingIt) {
  ScratchFolder dir;
  for (const char* name : {"big.txt", "big.csv"}) {
    const auto path = dir.write(name, "");
    // truncate lengthens the empty file to one byte over the cap without writing any content.
    ASSERT_EQ(::truncate(path.c_str(), ingest::kTextCap + 1), 0);
    EXPECT_FALSE(source_text(scanned(path, FileKind::Text), {})) << name;
  }
  const auto at_cap = dir.write("cap.txt", "");
  ASSERT_EQ(::truncate(at_cap.c_str(), 1 << 20), 0);  // zeros are valid UTF-8
  // All 1,048,576 zero bytes come back, so they are not trimmed as white space.
  EXPECT_EQ(source_text(scanned(at_cap, FileKind::Text), {})->text.size(), 1u << 20);
  // A plain open of a pipe for reading waits for a writer, and there is none here, so the test
  // would hang if source_text did that.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  EXPECT_FALSE(source_text(scanned(dir / "pipe.txt", FileKind::Text), {}));
}

}  // namespace
}  // namespace parimonde::desktop::importing

/*
 * Paths are sorted into a FileKind by their extension, and the kind is then written and read as
 * JSON and named for debugging. The path rules are a table of KindCase rows, which the
 * parameterised KindOf fixture runs as separate tests, so one wrong row does not hide the others.
 * The JSON test goes through the six kinds in both directions and then tries names that must be
 * refused.
 */
#include "ingest/kinds.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ingest/path_names.hpp"

namespace parimonde::ingest {
namespace {

struct KindCase {
  std::string path;
  FileKind kind;
};

// Holds no state of its own; it only gives the test body its row through GetParam.
class KindOf : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindOf, ComesFromTheExtensionAlone) {
  // The debug names are compared instead of the enum values so that a mismatch prints words, and
  // the path tells which row failed.
  EXPECT_EQ(debug_name(kind_of(GetParam().path)), debug_name(GetParam().kind)) << GetParam().path;
}

// The last argument names each test by its index, because paths hold characters such as "/" and
// "." that are not allowed in a test name. In the rows, letter case does not matter
// ("IMG_0001.JPG" is Image), the last extension decides ("photo.jpg.txt" is Text), and a name that
// is only a dot and letters has no extension (".jpg" is Other).
INSTANTIATE_TEST_SUITE_P(
    Table, KindOf,
    ::testing::Values(
        KindCase{"Photos/IMG_0001.JPG", FileKind::Image}, KindCase{"a/b/c.Jpeg", FileKind::Image},
        KindCase{"x.heic", FileKind::Image}, KindCase{"x.jp2", FileKind::Image},
        KindCase{"raw/DSC_1.NEF", FileKind::Image}, KindCase{"x.3fr", FileKind::Image},
        KindCase{"x.x3f", FileKind::Image}, KindCase{"song.FLAC", FileKind::Audio},
        KindCase{"x.m4b", FileKind::Audio}, KindCase{"x.mka", FileKind::Audio},
        KindCase{"clip.TS", FileKind::Video}, KindCase{"x.m2ts", FileKind::Video},
        KindCase{"x.3g2", FileKind::Video}, KindCase{"notes.markdown", FileKind::Text},
        KindCase{"README.md", FileKind::Text}, KindCase{"photo.jpg.txt", FileKind::Text},
        KindCase{"brief.Pages", FileKind::Document}, KindCase{"x.htm", FileKind::Document},
        KindCase{"archive.tar.gz", FileKind::Other}, KindCase{".jpg", FileKind::Other},
        KindCase{"dir/.md", FileKind::Other}, KindCase{"name.", FileKind::Other},
        KindCase{"noext", FileKind::Other}, KindCase{"t.csv", FileKind::Other},
        KindCase{"t.json", FileKind::Other}, KindCase{"t.xlsx", FileKind::Other},
        KindCase{"t.tsv", FileKind::Other}, KindCase{"t.text", FileKind::Other},
        // A path ending in a separator classifies by its last name.
        KindCase{"holiday.jpg/", FileKind::Image}, KindCase{"a/holiday.jpg//", FileKind::Image},
        KindCase{"", FileKind::Other}, KindCase{"/", FileKind::Other},
        KindCase{"a.jpg/..", FileKind::Other}, KindCase{"a.jpg/.", FileKind::Other},
        // Only ASCII letters are lower-cased: an accented E keeps the extension unknown.
        KindCase{"x.JP\xC3\x89G", FileKind::Other}, KindCase{"x.jp\xC3\xA9g", FileKind::Other},
        // An extension that is not UTF-8.
        KindCase{"x.jp\xFFg", FileKind::Other}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(FileKindJson, IsTheUpperCaseNameReadByteForByte) {
  // Both arrays follow the order of the enum's values, since the loop uses one index for the kind,
  // its JSON text and its number.
  const FileKind all[] = {FileKind::Image, FileKind::Audio,    FileKind::Video,
                          FileKind::Text,  FileKind::Document, FileKind::Other};
  const char* names[] = {"\"IMAGE\"", "\"AUDIO\"",    "\"VIDEO\"",
                         "\"TEXT\"",  "\"DOCUMENT\"", "\"OTHER\""};
  for (int i = 0; i < 6; ++i) {
    // Fixes the numbers themselves, Image 0 up to Other 5, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int>(all[i]), i);
    EXPECT_EQ(support::json::text_of(all[i]), names[i]);
    auto back = support::json::read_text(names[i], read_file_kind);
    ASSERT_TRUE(back) << names[i];
    EXPECT_EQ(*back, all[i]);
  }
  // Reading does not fold case: "image" and "Image" are refused just as the unknown "PICTURE" is.
  for (const char* bad : {R"("image")", R"("Image")", R"("PICTURE")"}) {
    auto r = support::json::read_text(bad, read_file_kind);
    // Has to end the test on a successful read, because the next check uses the error.
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message.find("expected one of `IMAGE`, `AUDIO`, `VIDEO`, `TEXT`, "
                                     "`DOCUMENT`, `OTHER`"),
              std::string::npos)
        << r.error().message;
  }
}

TEST(FileKindDebug, IsTheCapitalisedVariantName) {
  EXPECT_EQ(debug_name(FileKind::Image), "Image");
  EXPECT_EQ(debug_name(FileKind::Document), "Document");
  EXPECT_EQ(debug_name(FileKind::Other), "Other");
}

}  // namespace
}  // namespace parimonde::ingest

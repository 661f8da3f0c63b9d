/*
 * A refused Opened, the word count behind worth_reading and the path helpers are checked here with
 * literal inputs; no file is opened.
 */
#include <gtest/gtest.h>

#include "ingest/opened.hpp"

namespace parimonde::ingest {
namespace {

TEST(Opened, RefusedHoldsOnlyTheSentence) {
  const Opened o = Opened::refused("is too dull");
  EXPECT_EQ(o.refusal, "is too dull");
  EXPECT_TRUE(o.text.empty());
  EXPECT_TRUE(o.inline_pictures.empty());
  EXPECT_TRUE(o.regions.empty());
  EXPECT_TRUE(o.sheets.empty());
}

TEST(Opened, WorthReadingCountsWordsBetweenWhiteSpace) {
  std::string nineteen;
  // Every third word follows a run of ASCII white space and the others follow U+3000, so the count
  // is 19 only if a whole run is one break and Unicode spaces count too. One more word, set off by
  // U+00A0 below, reaches the threshold of 20.
  for (int i = 0; i < 19; ++i) nineteen += (i % 3 == 0 ? " \t\n  w" : "\xE3\x80\x80w");
  EXPECT_FALSE(Opened::worth_reading(nineteen));
  EXPECT_TRUE(Opened::worth_reading(nineteen + "\xC2\xA0z"));
  EXPECT_FALSE(Opened::worth_reading(" \t\n\r\f "));
  // A byte that is not UTF-8 is part of a word, not a break.
  EXPECT_FALSE(Opened::worth_reading(nineteen + "\xFF"));
  EXPECT_TRUE(Opened::worth_reading(nineteen + " \xFF"));
}

TEST(Opened, RecognisablePicture) {
  struct Case {
    const char* path;
    bool yes;
  };
  const Case cases[] = {
      {"scan.TIFF", true},   {"photo.Jpeg", true}, {"a/b/c.png", true},  {"x.webp", true},
      {"photo.heic", false}, {"notes.pdf", false}, {".png", false},      {"png", false},
      {"..", false},         {"dir.png/", true},   {"a.png.txt", false}, {"x.p\xFFg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(recognisable_picture(c.path), c.yes) << c.path;
  EXPECT_EQ(lowered_extension("Report.PDF"), "pdf");
  // A trailing dot gives an empty extension, while a name with only a leading dot gives none at
  // all.
  EXPECT_EQ(lowered_extension("trailing."), "");
  EXPECT_EQ(lowered_extension(".bashrc"), std::nullopt);
}

}  // namespace
}  // namespace parimonde::ingest

// The media item and the facts one scanned file gives its candidate.
#include <gtest/gtest.h>

#include "apps/desktop/importing/file_facts.hpp"

namespace parimonde::desktop::importing {
namespace {

namespace model = store::model;

// A value of another kind gives a marker text, so a wrong kind fails the comparison readably
// instead of following a null pointer.
std::string text_of(const model::AttributeValue& a) {
  const auto* s = a.value.get_if<model::AttrValue::Kind::Text>();
  return s ? *s : "(not text)";
}

// Below 1024 the bytes are given whole; above, one decimal of the largest unit that fits, as in
// 1600 / 1024 = 1.5625, shown as 1.6 KB. GB is the last unit, so 2048 GB is not turned into a
// larger one.
TEST(FileFacts, SizeTexts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1600, "1.6 KB"},
      {1024ull * 1024, "1.0 MB"},
      {5ull << 30, "5.0 GB"},
      {2048ull << 30, "2048.0 GB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(size_text(bytes), want) << bytes;
}

// Facts that the file does not have are left out and not given as empty, so the indexes depend on
// what was set.
TEST(FileFacts, PictureAndRecording) {
  ingest::ScannedFile picture;
  picture.size = 1023;
  picture.width = 640;
  picture.height = 480;
  auto facts = file_attributes(picture);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].first, "dimensions");
  EXPECT_EQ(text_of(facts[0].second), "640 \u00d7 480");
  EXPECT_EQ(facts[1].first, "file_size");
  EXPECT_EQ(facts[1].second, imported_fact(model::AttrValue::text("1023 B")));

  ingest::ScannedFile song;
  song.size = 2048;
  song.audio = ingest::AudioFacts{};
  song.audio->duration = 12.5;
  song.audio->sample_rate = 44100;
  song.audio->bpm = 120.5;
  song.audio->key = "Am";
  facts = file_attributes(song);
  ASSERT_EQ(facts.size(), 5u);
  EXPECT_EQ(facts[1].first, "duration");
  // Durations are whole seconds, and the half is rounded up: 12.5 becomes 13.
  EXPECT_EQ(facts[1].second.value, model::AttrValue::duration(13));
  EXPECT_EQ(text_of(facts[2].second), "44.1 kHz");
  EXPECT_EQ(facts[3].second.value, model::AttrValue::number(120.5));
  EXPECT_EQ(facts[4].first, "key");

  song.audio = ingest::AudioFacts{};
  // A NaN has no whole-number value, and converting one directly is undefined in C++, so it has to
  // come out as 0.
  song.audio->duration = std::numeric_limits<double>::quiet_NaN();
  song.audio->sample_rate = 48000;
  facts = file_attributes(song);
  EXPECT_EQ(facts[1].second.value, model::AttrValue::duration(0));
  EXPECT_EQ(text_of(facts[2].second), "48.0 kHz");
}

TEST(FileFacts, GroupSizeAndReference) {
  ingest::ScannedFile a, b;
  a.size = 1000;
  b.size = 600;
  const ingest::ScannedFile* files[] = {&a, &b};
  // The sizes are added before formatting: 1000 + 600 = 1600 bytes, or 1.6 KB.
  const auto [key, value] = group_size(files);
  EXPECT_EQ(key, "file_size");
  EXPECT_EQ(text_of(value), "1.6 KB across 2 files");

  // A lone E9 byte is not valid UTF-8. The reference's path carries U+FFFD (EF BF BD) in its
  // place, so that it can be stored as text.
  a.path = "/f/caf\xE9.jpg";
  a.kind = ingest::FileKind::Video;
  a.fingerprint = "fp";
  // The flag chooses the role: false gives Primary, true gives Context. Each call gives its own
  // media identifier, though both are for the same file.
  auto first = reference(a, false);
  auto second = reference(a, true);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->media.text().starts_with("media-"));
  EXPECT_EQ(first->media.text().size(), 6u + 36u);
  EXPECT_NE(first->media, second->media);
  EXPECT_EQ(first->path, "/f/caf\xEF\xBF\xBD.jpg");
  EXPECT_EQ(first->kind, model::MediaKind::Video);
  EXPECT_EQ(first->role, model::MediaRole::Primary);
  EXPECT_EQ(second->role, model::MediaRole::Context);
  EXPECT_EQ(first->checksum, "fp");
}

}  // namespace
}  // namespace parimonde::desktop::importing

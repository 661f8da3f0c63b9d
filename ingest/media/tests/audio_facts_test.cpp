/*
 * Checks audio_facts on real recordings and fold_tags on tag lists written by hand. The first test
 * has the ffmpeg tool generate a WAV, a FLAC and an MP3 in a scratch folder, then reads each back
 * through facts_of, so it needs ffmpeg on the path. The tag rules that depend on order or spelling
 * are covered by a table that touches no file.
 */
#include "ingest/media/audio_facts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Writes 1.5 s of a tone at 22,050 Hz to `path` with the ffmpeg tool.
void tone(const fs::path& path, const std::string& extra) {
  // `extra` stands after the input, so its options, such as -ac 2 and -metadata, apply to the
  // output file.
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1.5:"
      "sample_rate=22050 " +
      extra + " '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The extension without its dot becomes the format hint, so `path` must have one: substr(1) throws
// on an empty string.
std::optional<AudioFacts> facts_of(const fs::path& path) {
  auto file = open_ordinary(path);
  EXPECT_TRUE(file);
  return audio_facts(*file, path.extension().string().substr(1));
}

TEST(AudioFacts, FromTheHeadersAndTagsOfGeneratedRecordings) {
  ScratchFolder scratch;
  tone(scratch / "a.wav", "-metadata title='A Song' -metadata artist=Someone -metadata album=Wav");
  tone(scratch / "a.flac",
       "-ac 2 -metadata title=Flac -metadata artist=First -metadata album_artist=Second "
       "-metadata BPM=120.5 -metadata 'Initial Key=F#m'");
  tone(scratch / "a.mp3",
       "-ac 2 -metadata title='  Padded  ' -metadata album=Mp3 -metadata TBPM=fast "
       "-metadata TKEY=Am");

  auto wav = facts_of(scratch / "a.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->sample_rate, 22050u);
  EXPECT_EQ(wav->channels, 1u);
  ASSERT_TRUE(wav->duration);
  // 1.5 s at 22,050 Hz is 33,075 whole frames, so the duration comes out exact.
  EXPECT_DOUBLE_EQ(*wav->duration, 1.5);
  EXPECT_EQ(wav->title, "A Song");
  EXPECT_EQ(wav->artist, "Someone");
  EXPECT_EQ(wav->album, "Wav");
  EXPECT_EQ(wav->bpm, std::nullopt);
  EXPECT_EQ(wav->key, std::nullopt);

  auto flac = facts_of(scratch / "a.flac");
  ASSERT_TRUE(flac);
  EXPECT_EQ(flac->sample_rate, 22050u);
  EXPECT_EQ(flac->channels, 2u);
  ASSERT_TRUE(flac->duration);
  EXPECT_DOUBLE_EQ(*flac->duration, 1.5);
  EXPECT_EQ(flac->title, "Flac");
  EXPECT_EQ(flac->artist, "First");
  EXPECT_EQ(flac->bpm, 120.5);
  EXPECT_EQ(flac->key, "F#m");

  auto mp3 = facts_of(scratch / "a.mp3");
  ASSERT_TRUE(mp3);
  EXPECT_EQ(mp3->sample_rate, 22050u);
  EXPECT_EQ(mp3->channels, 2u);
  // The encoder's delay and padding lengthen it by a few frames.
  ASSERT_TRUE(mp3->duration);
  EXPECT_NEAR(*mp3->duration, 1.5, 0.1);
  EXPECT_EQ(mp3->title, "Padded");
  EXPECT_EQ(mp3->album, "Mp3");
  // TBPM=fast is not a number, so the tag is present but gives no tempo.
  EXPECT_EQ(mp3->bpm, std::nullopt);
  EXPECT_EQ(mp3->key, "Am");
}

TEST(AudioFacts, TextNamedAsARecordingGivesNone) {
  ScratchFolder scratch;
  const auto path = scratch.write("notes.wav", "These are notes, not a recording.\n");
  // The hint says wav but the content does not, so the extension alone must not yield facts.
  EXPECT_EQ(facts_of(path), std::nullopt);
  EXPECT_EQ(facts_of(scratch.write("empty.mp3", "")), std::nullopt);
}

using Text = std::optional<std::string>;
// Takes the tag fields in their declared order; duration, sample rate and channels stay unset, as
// fold_tags is given tags alone.
AudioFacts tagged(Text title, Text artist, Text album, std::optional<double> bpm, Text key) {
  AudioFacts facts;
  facts.title = std::move(title);
  facts.artist = std::move(artist);
  facts.album = std::move(album);
  facts.bpm = bpm;
  facts.key = std::move(key);
  return facts;
}

TEST(FoldTags, FollowsEachTagsRule) {
  using Tags = std::vector<std::pair<std::string, std::string>>;
  const auto none = std::nullopt;
  // Order matters within a case: 120 followed by "fast" leaves no tempo, while "fast" followed by
  // " 96 " gives 96. Blank values count as absent, so a title of spaces leaves "Second" in place
  // and a blank artist does not block "Late". "in_it ial key" reduces to INITIALKEY, yet the later
  // TKEY wins; KEYS matches no key name.
  struct Case {
    Tags tags;
    AudioFacts facts;
  } cases[] = {
      {{{"artist", "One"}, {"artist", "Two"}, {"album", "A"}, {"album", "B"}},
       tagged(none, "One", "B", none, none)},
      {{{"album_artist", "Band"}, {"ARTIST", "Singer"}}, tagged(none, "Band", none, none, none)},
      {{{"title", "First"}, {"TITLE", "Second"}, {"title", "   "}},
       tagged("Second", none, none, none, none)},
      {{{"TBPM", "120.5"}}, tagged(none, none, none, 120.5, none)},
      {{{"TBPM", "120"}, {"bpm", "fast"}}, {}},
      {{{"bpm", "fast"}, {"TMPO", " 96 "}}, tagged(none, none, none, 96, none)},
      {{{"initial_key", "C"}}, tagged(none, none, none, none, "C")},
      {{{"Initial Key", "D"}}, tagged(none, none, none, none, "D")},
      {{{"in_it ial key", "E"}, {"TKEY", "F"}}, tagged(none, none, none, none, "F")},
      {{{"KEYS", "G"}, {"genre", "Jazz"}}, {}},
      {{{"artist", " \t "}, {"artist", "Late"}}, tagged(none, "Late", none, none, none)},
  };
  for (const auto& c : cases) {
    // Fresh for each case, because fold_tags adds to what is already there.
    AudioFacts facts;
    fold_tags(c.tags, facts);
    // The first tag identifies the failing case, so no case may have an empty list.
    EXPECT_EQ(facts, c.facts) << c.tags.front().first << "=" << c.tags.front().second;
  }
}

}  // namespace
}  // namespace parimonde::ingest

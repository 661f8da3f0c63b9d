#include "ingest/media/audio_analysis.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ingest/media/tests/wav.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;
using testing::save_float_wav;
using testing::WavBytes;
using testing::WavFormat;

float db(double linear) { return static_cast<float>(20.0 * std::log10(linear)); }

std::vector<float> sine(double amplitude, double seconds, int rate = 44100) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
  return out;
}

class AudioAnalysisTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return dir_ / name; }
  std::optional<AudioAnalysis> analyse_samples(const std::vector<float>& samples,
                                               int channels = 1) {
    const fs::path path = file("samples.wav");
    save_float_wav(path, samples, channels);
    return analyse_audio(path);
  }
  std::optional<AudioAnalysis> analyse_wav(const WavBytes& wav) {
    wav.save(file("fixture.wav"));
    return analyse_audio(file("fixture.wav"));
  }
  // Runs the ffmpeg tool to write `name` in the folder; `args` go before the output.
  fs::path ffmpeg(const std::string& args, const std::string& name) {
    const fs::path out = file(name);
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
  }
  testing::ScratchFolder dir_;
};

// A sine at half scale, two seconds, mono, as an ffmpeg input.
constexpr const char* kHalfSine = "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*1000*t):s=44100:d=2'";

TEST_F(AudioAnalysisTest, FullScaleSineIsAbout3dBBelowFullScale) {
  auto out = analyse_samples(sine(1.0, 1.0));
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->rms_dbfs, -3.0103f, 0.01);
  EXPECT_NEAR(out->peak_dbfs, 0.0f, 0.01);
  EXPECT_EQ(out->peaks.size(), 44u);  // 44100 samples in blocks of 1024, the last partial
}

TEST_F(AudioAnalysisTest, DigitalSilence) {
  auto out = analyse_wav(WavBytes({1, 44100, 16, false}).raw(0, 44100));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->rms_dbfs, -120.0f);
  EXPECT_EQ(out->peak_dbfs, -120.0f);
  EXPECT_EQ(out->peaks, std::vector<float>(44, 0.0f));
}

// Blocks of 1024 samples, at most 240 peaks, more blocks folded into 240 buckets.
TEST_F(AudioAnalysisTest, PeakCountsAndBuckets) {
  auto one = analyse_samples(std::vector<float>(1000, 0.25f));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->peaks, std::vector<float>{0.25f});

  std::vector<float> exact(1024 * 240, 0.25f);
  exact[1024 * 7 + 3] = 0.75f;  // block 7 alone
  std::vector<float> peaks(240, 0.25f);
  peaks[7] = 0.75f;
  auto unfolded = analyse_samples(exact);
  ASSERT_TRUE(unfolded);
  EXPECT_EQ(unfolded->peaks, peaks);

  // One sample more makes a 241st block, which joins block 239 in the last bucket.
  exact.push_back(0.5f);
  peaks[239] = 0.5f;
  auto folded = analyse_samples(exact);
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->peaks, peaks);
}

TEST_F(AudioAnalysisTest, GateKeepsSilenceFromPullingTheLevelDown) {
  std::vector<float> half_silent(44100 * 2, 0.0f);
  const auto loud = sine(0.5, 2.0);
  half_silent.insert(half_silent.end(), loud.begin(), loud.end());
  auto out = analyse_samples(half_silent);
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->rms_dbfs, db(0.5 / std::sqrt(2.0)), 0.01);  // not the -12.04 of all samples
  EXPECT_NEAR(out->peak_dbfs, db(0.5), 0.01);
}

TEST_F(AudioAnalysisTest, ShorterThanAWindowIsMeasuredOverAllSamples) {
  // 0.3 s: no complete window of 0.4 s, so the level is that of every sample.
  std::vector<float> brief(13230, 0.5f);
  std::fill(brief.begin(), brief.begin() + 6615, 0.001f);
  auto out = analyse_samples(brief);
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->rms_dbfs, db(std::sqrt((0.25 + 0.000001) / 2)), 0.01);
}

// Each integer and float layout, all samples one raw value: the peak is |scaled value|.
TEST_F(AudioAnalysisTest, SampleFormatsScaledByTheirRule) {
  struct Case {
    WavFormat format;
    std::int64_t raw;  // for the float layouts, unused
    double value;      // the float written, or the scaled raw value expected
  };
  const Case cases[] = {
      {{1, 8000, 8, false}, 64, -0.5},  // unsigned 8-bit: v / 128 - 1
      {{1, 8000, 8, false}, 255, 127.0 / 128},
      {{1, 8000, 8, false}, 0, -1.0},
      {{1, 8000, 16, false}, -8192, -0.25},  // v / 32768
      {{1, 8000, 16, false}, -32768, -1.0},
      {{1, 8000, 24, false}, -2097152, -0.25},  // v / 2^23
      {{1, 8000, 24, false}, 8388607, 8388607.0 / 8388608},
      {{1, 8000, 32, false}, -2147483648LL, -1.0},  // v / 2^31
      {{1, 8000, 32, false}, 1073741824, 0.5},
      {{1, 8000, 32, true}, 0, 1.5},  // floats as they are, above full scale too
      {{1, 8000, 64, true}, 0, 0.1},  // doubles rounded to 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.format.bits << "-bit " << (c.format.floating ? "float" : "integer") << " raw "
                 << c.raw);
    WavBytes wav(c.format);
    if (c.format.floating)
      wav.sample(c.value, 2048);
    else
      wav.raw(c.raw, 2048);
    auto out = analyse_wav(wav);
    ASSERT_TRUE(out);
    const float expected = std::fabs(static_cast<float>(c.value));
    EXPECT_EQ(out->peaks, std::vector<float>(2, expected));
    EXPECT_FLOAT_EQ(out->peak_dbfs, 20.0f * std::log10(expected));
  }
  // 1 / 2^31 is a peak below 1e-9, which reads as silence.
  auto out = analyse_wav(WavBytes({1, 8000, 32, false}).raw(1, 100));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->peak_dbfs, -120.0f);
}

// Channels are pooled frame by frame: a silent left and a loud right channel put the
// right channel's peak in every block, whether the decoder hands planes or frames.
TEST_F(AudioAnalysisTest, StereoIsMeasuredInterleaved) {
  WavBytes wav({2, 44100, 16, false});
  for (int i = 0; i < 44100; ++i) {
    wav.raw(0);
    wav.raw(-16384);
  }
  wav.save(file("stereo.wav"));
  const fs::path flac = ffmpeg("-i '" + file("stereo.wav").string() + "' -c:a flac", "stereo.flac");
  for (const fs::path& path : {file("stereo.wav"), flac}) {
    SCOPED_TRACE(path.filename().string());
    auto out = analyse_audio(path);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->peaks, std::vector<float>(87, 0.5f));  // 88200 samples in blocks of 1024
    EXPECT_NEAR(out->rms_dbfs, db(std::sqrt(0.25 / 2)), 0.01);
    EXPECT_NEAR(out->peak_dbfs, db(0.5), 0.001);
  }
}

// The containers and codecs the program reads, each holding the same half-scale sine:
// exact levels from the lossless ones; the lossy ones ring at the onset.
TEST_F(AudioAnalysisTest, AllowedContainersAndCodecs) {
  const struct {
    const char* name;
    const char* codec;
    bool lossy;
  } cases[] = {
      {"sine.flac", "-c:a flac", false},
      {"alac.m4a", "-c:a alac", false},
      {"sine.aiff", "-c:a pcm_s16be", false},
      {"sine.caf", "-c:a pcm_s24le", false},
      {"sine.mkv", "-c:a pcm_f32le", false},
      {"ms.wav", "-c:a adpcm_ms", true},
      {"ima.wav", "-c:a adpcm_ima_wav", true},
      {"mulaw.wav", "-c:a pcm_mulaw", true},
      {"sine.mp3", "-c:a libmp3lame -b:a 192k", true},
      {"sine.mp2", "-c:a mp2", true},
      {"sine.ogg", "-c:a libvorbis", true},
      {"sine.webm", "-c:a libvorbis", true},
      {"sine.m4a", "-c:a aac", true},
      {"sine.aac", "-c:a aac", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = ffmpeg(std::string(kHalfSine) + " " + c.codec, c.name);
    auto out = analyse_audio(path);
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->rms_dbfs, db(0.5 / std::sqrt(2.0)), c.lossy ? 0.3 : 0.01);
    EXPECT_NEAR(out->peak_dbfs, db(0.5), c.lossy ? 2.0 : 0.01);
    if (c.lossy)
      EXPECT_NEAR(static_cast<double>(out->peaks.size()), 87, 4);
    else
      EXPECT_EQ(out->peaks.size(), 87u);
  }
}

TEST_F(AudioAnalysisTest, NothingToMeasure) {
  std::ofstream(file("notes.wav")) << "these are not the samples you are looking for\n";
  std::ofstream(file("empty.wav"));
  WavBytes({1, 44100, 16, false}).save(file("no-samples.wav"));
  fs::create_directory(file("folder.wav"));
  const fs::path paths[] = {
      ffmpeg(std::string(kHalfSine) + " -c:a libopus", "sine.opus"),
      ffmpeg(std::string(kHalfSine) + " -c:a libopus", "opus.mkv"),
      ffmpeg(std::string(kHalfSine) + " -c:a libopus", "opus.ogg"),
      file("notes.wav"),
      file("empty.wav"),
      file("no-samples.wav"),
      file("folder.wav"),
      file("missing.wav"),
  };
  for (const fs::path& path : paths) {
    EXPECT_FALSE(analyse_audio(path)) << path.filename();
  }
}

TEST_F(AudioAnalysisTest, FirstDecodableTrackIsMeasured) {
  const fs::path path =
      ffmpeg(std::string(kHalfSine) + " " + kHalfSine + " -map 0 -map 1 -c:a:0 libopus -c:a:1 flac",
             "two.mkv");
  auto out = analyse_audio(path);
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->rms_dbfs, db(0.5 / std::sqrt(2.0)), 0.01);
  EXPECT_EQ(out->peaks.size(), 87u);
}

TEST_F(AudioAnalysisTest, DamagedFileGivesWhatCouldBeDecoded) {
  const fs::path mp3 = ffmpeg(std::string(kHalfSine) + " -c:a libmp3lame", "damaged.mp3");
  {
    std::fstream f(mp3, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(mp3) / 2));
    const std::string junk(2000, '\xa5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto out = analyse_audio(mp3);
  ASSERT_TRUE(out);
  EXPECT_GT(out->peaks.size(), 70u);

  // A WAV cut off after 1000 of its 4410 promised samples.
  const std::string bytes = WavBytes({1, 44100, 16, false}).raw(8192, 4410).bytes();
  std::ofstream(file("cut.wav"), std::ios::binary) << bytes.substr(0, 44 + 2000);
  auto cut = analyse_audio(file("cut.wav"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->peaks, std::vector<float>{0.25f});
}

// A float file holding infinities measures as values that are not finite, which are
// written as null and do not read back.
TEST_F(AudioAnalysisTest, InfinitiesAreNotFinite) {
  std::vector<float> samples(2048, 0.25f);
  samples[100] = std::numeric_limits<float>::infinity();
  auto out = analyse_samples(samples);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->finite());
  EXPECT_TRUE(std::isinf(out->peak_dbfs));
  const std::string text = serialize(*out);
  EXPECT_NE(text.find("null"), std::string::npos) << text;
  EXPECT_FALSE(parse_audio_analysis(text));
}

TEST(AudioAnalysisJson, ShortestFloatsInOrder) {
  const AudioAnalysis a{{0.1f, 1.0f, 0.0f}, -3.0103f, -0.5f};
  const std::string text = serialize(a);
  EXPECT_EQ(text, R"({"peaks":[0.1,1.0,0.0],"rms_dbfs":-3.0103,"peak_dbfs":-0.5})");
  auto back = parse_audio_analysis(text);
  ASSERT_TRUE(back) << back.error().describe();
  EXPECT_EQ(*back, a);
  EXPECT_TRUE(a.finite());
  EXPECT_EQ(serialize(AudioAnalysis{}), R"({"peaks":[],"rms_dbfs":0.0,"peak_dbfs":0.0})");
}

TEST(AudioAnalysisJson, Reading) {
  auto extra = parse_audio_analysis(R"({"peak_dbfs":-1,"extra":[1],"peaks":[0.5],"rms_dbfs":-2})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra, (AudioAnalysis{{0.5f}, -2.0f, -1.0f}));

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"peaks":[],"rms_dbfs":-2})", "missing field `peak_dbfs` at line 1 column 26"},
      {R"({"peaks":[],"rms_dbfs":null,"peak_dbfs":-1})", "invalid type: null, expected f32"},
      {R"({"peaks":[0.5,null],"rms_dbfs":-2,"peak_dbfs":-1})", "invalid type: null, expected f32"},
      {R"({"peaks":0.5,"rms_dbfs":-2,"peak_dbfs":-1})", "expected a sequence"},
      {R"([1,2,3])", "expected struct AudioAnalysis"},
      {R"({"peaks":[1e39],"rms_dbfs":-2,"peak_dbfs":-1})", "expected f32"},
  };
  for (const auto& r : refused) {
    auto out = parse_audio_analysis(r.text);
    ASSERT_FALSE(out) << r.text;
    EXPECT_NE(out.error().describe().find(r.error), std::string::npos)
        << r.text << ": " << out.error().describe();
  }
}

}  // namespace
}  // namespace parimonde::ingest

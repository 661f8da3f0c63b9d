#include "ingest/media/audio_meter.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace parimonde::ingest {
namespace {

// Every block lands in exactly one bucket: with one block raised at a time, exactly one
// bucket shows it, and the buckets that show the blocks in order never go back.
TEST(FoldPeaks, EveryBlockInExactlyOneBucket) {
  for (const std::size_t n : {241u, 300u, 479u, 480u, 481u, 1001u}) {
    std::size_t last_bucket = 0;
    for (std::size_t k = 0; k < n; ++k) {
      std::vector<float> blocks(n, 0.0f);
      blocks[k] = 1.0f;
      const auto buckets = fold_peaks(blocks);
      ASSERT_EQ(buckets.size(), kMaxPeaks);
      std::size_t hits = 0;
      std::size_t at = 0;
      for (std::size_t b = 0; b < buckets.size(); ++b) {
        if (buckets[b] == 1.0f) {
          ++hits;
          at = b;
        }
      }
      ASSERT_EQ(hits, 1u) << "n " << n << " block " << k;
      EXPECT_GE(at, last_bucket) << "n " << n << " block " << k;
      last_bucket = at;
    }
    EXPECT_EQ(last_bucket, kMaxPeaks - 1);
  }
}

TEST(FoldPeaks, With241BlocksTheLastBucketHoldsTwo) {
  std::vector<float> blocks(241);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<float>(i);
  const auto buckets = fold_peaks(blocks);
  for (std::size_t b = 0; b < 239; ++b) EXPECT_EQ(buckets[b], static_cast<float>(b));
  EXPECT_EQ(buckets[239], 240.0f);
}

TEST(AudioMeter, NaNNeverBecomesAPeakButSpoilsTheLevel) {
  AudioMeter meter;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> samples{nan, 0.5f, nan, -0.25f};
  meter.add(samples, 1, 44100);
  auto out = meter.finish();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->peaks.size(), 1u);
  EXPECT_EQ(out->peaks[0], 0.5f);
  EXPECT_NEAR(out->peak_dbfs, -6.0206f, 1e-3);
  EXPECT_TRUE(std::isnan(out->rms_dbfs));
  EXPECT_FALSE(out->finite());
}

TEST(AudioMeter, NothingAddedIsNothing) {
  AudioMeter empty;
  EXPECT_FALSE(empty.finish());
  AudioMeter zero_length;
  zero_length.add({}, 2, 48000);
  EXPECT_FALSE(zero_length.finish());
}

// The window is counted in interleaved samples, fixed by the first buffer with a rate:
// a buffer without one leaves it open.
TEST(AudioMeter, WindowFixedByTheFirstBufferWithARate) {
  // 0.4 s at 10 Hz is 4 samples: one loud window, and one quiet window that the relative
  // gate leaves out (over all samples the level would be -9.03 dB).
  AudioMeter meter;
  meter.add(std::vector<float>{0.5f, 0.5f}, 1, 0);  // no rate: no window yet
  meter.add(std::vector<float>{0.5f, 0.5f, 0.01f, 0.01f, 0.01f, 0.01f}, 1, 10);
  auto out = meter.finish();
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->rms_dbfs, -6.0206f, 1e-3);
}

}  // namespace
}  // namespace parimonde::ingest

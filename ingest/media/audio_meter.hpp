// The measuring of one recording in a single pass over its samples, fed one decoded
// buffer at a time, never holding the samples themselves.
//
// Peaks: the samples are cut into blocks of 1024 (a last partial block counts); each block
// keeps its largest absolute value, and more than 240 blocks are folded into 240 buckets,
// every block in exactly one. Level: the mean square over windows of 0.4 s of
// interleaved samples (a partial window is dropped), gated in two stages as BS.1770 does
// without frequency weighting: windows at or below -70 dB are left out, then those at or
// below a tenth of the mean of the rest; when no window is left the level is taken over
// every sample. Levels at or below 1e-9 (linear) read -120 dBFS. A NaN sample never
// becomes a peak. Not copyable; the meter is small and belongs to one analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ingest/media/audio_analysis.hpp"

namespace parimonde::ingest {

inline constexpr std::uint64_t kBlockSamples = 1024;
inline constexpr std::size_t kMaxPeaks = 240;

class AudioMeter {
 public:
  AudioMeter() = default;
  AudioMeter(const AudioMeter&) = delete;
  AudioMeter& operator=(const AudioMeter&) = delete;

  // One decoded buffer, interleaved frame by frame. The window length is fixed by the
  // first buffer whose channel count and rate give a non-zero one.
  void add(std::span<const float> interleaved, int channels, int sample_rate);

  // The analysis of everything added; none when no sample was added.
  std::optional<AudioAnalysis> finish();

 private:
  void close_full_window();

  std::uint64_t window_length_ = 0;

  float block_peak_ = 0;
  std::uint64_t block_count_ = 0;
  std::vector<float> blocks_;

  double window_sum_ = 0;
  std::uint64_t window_count_ = 0;
  std::vector<double> windows_;

  float overall_peak_ = 0;
  double total_sum_ = 0;
  std::uint64_t total_count_ = 0;
};

// The 240 buckets of `blocks` (more than 240 of them): bucket b spans the blocks from
// b*n/240 up to max((b+1)*n/240, b*n/240 + 1), capped at n, and holds their largest peak.
std::vector<float> fold_peaks(std::span<const float> blocks);

}  // namespace parimonde::ingest

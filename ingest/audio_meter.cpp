/*
 * Measures interleaved audio as it arrives: a peak for each block, the overall peak and a gated
 * mean level. add() carries unfinished blocks and windows over to the next call, so it does not
 * matter how the input is split. finish() closes the last block, gates the windows and folds the
 * peaks when there are too many.
 */
#include "ingest/audio_meter.hpp"

#include <algorithm>
#include <cmath>

namespace parimonde::ingest {
namespace {

constexpr double kAbsoluteGate = 1e-7;  // -70 dB as a mean square
constexpr double kRelativeGate = 0.1;   // -10 dB below the mean of the windows kept
constexpr float kSilentDbfs = -120;

// `a > peak` is false for a NaN, so a NaN never replaces a peak.
inline void raise(float& peak, float a) {
  if (a > peak) peak = a;
}

float dbfs(float linear) { return 20.0f * std::log10(linear); }

}  // namespace

void AudioMeter::add(std::span<const float> interleaved, int channels, int sample_rate) {
  if (window_length_ == 0) {
    // A window spans 0.4 seconds across all channels: stereo at 48000 Hz gives 2 * 19200 = 38400
    // values. While the length is 0 no window is completed.
    const auto per_channel = static_cast<std::uint64_t>(
        std::max(0.0, std::floor(static_cast<double>(sample_rate) * 0.4)));
    window_length_ = static_cast<std::uint64_t>(std::max(channels, 1)) * per_channel;
  }
  for (const float s : interleaved) {
    const float a = std::fabs(s);
    raise(block_peak_, a);
    if (++block_count_ == kBlockSamples) {
      blocks_.push_back(block_peak_);
      block_peak_ = 0;
      block_count_ = 0;
    }
    const double q = static_cast<double>(s) * static_cast<double>(s);
    window_sum_ += q;
    if (++window_count_ >= window_length_ && window_length_ > 0) {
      windows_.push_back(window_sum_ / static_cast<double>(window_length_));
      window_sum_ = 0;
      window_count_ = 0;
    }
    raise(overall_peak_, a);
    total_sum_ += q;
  }
  total_count_ += interleaved.size();
}

std::optional<AudioAnalysis> AudioMeter::finish() {
  if (block_count_ > 0) {
    blocks_.push_back(block_peak_);
    block_peak_ = 0;
    block_count_ = 0;
  }
  if (blocks_.empty() || total_count_ == 0) return std::nullopt;

  double sum = total_sum_;
  double count = static_cast<double>(total_count_);
  // Quiet windows are left out in two steps. For 0.1, 0.1 and 0.001 the mean is 0.067 and the
  // threshold 0.0067, so the last is dropped and the result is 0.1. If no window passes, the mean
  // of all samples stands.
  std::vector<double> loud;
  for (const double w : windows_)
    if (w > kAbsoluteGate) loud.push_back(w);
  if (!loud.empty()) {
    double loud_sum = 0;
    for (const double w : loud) loud_sum += w;
    const double threshold = kRelativeGate * (loud_sum / static_cast<double>(loud.size()));
    double kept_sum = 0;
    std::uint64_t kept = 0;
    for (const double w : loud) {
      if (w > threshold) {
        kept_sum += w;
        ++kept;
      }
    }
    if (kept > 0) {
      sum = kept_sum;
      count = static_cast<double>(kept);
    }
  }

  AudioAnalysis out;
  const double rms = std::sqrt(sum / count);
  // Near silence gets a fixed floor, since the logarithm of 0 is minus infinity.
  out.rms_dbfs = rms <= static_cast<double>(1e-9f) ? kSilentDbfs : dbfs(static_cast<float>(rms));
  out.peak_dbfs = overall_peak_ <= 1e-9f ? kSilentDbfs : dbfs(overall_peak_);
  out.peaks = blocks_.size() <= kMaxPeaks ? blocks_ : fold_peaks(blocks_);
  return out;
}

std::vector<float> fold_peaks(std::span<const float> blocks) {
  const std::uint64_t n = blocks.size();
  std::vector<float> out(kMaxPeaks, 0.0f);
  for (std::uint64_t b = 0; b < kMaxPeaks; ++b) {
    const std::uint64_t from = b * n / kMaxPeaks;
    // With 2.5 blocks per output, the first covers blocks 0 and 1, the second 2 to 4. `from + 1`
    // gives each output a block even when there are fewer blocks than outputs; empty input leaves
    // zeros.
    const std::uint64_t to = std::min(n, std::max((b + 1) * n / kMaxPeaks, from + 1));
    for (std::uint64_t i = from; i < to; ++i) raise(out[b], blocks[i]);
  }
  return out;
}

}  // namespace parimonde::ingest

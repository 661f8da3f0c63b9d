#include "ingest/media/audio_meter.hpp"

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

void AudioMeter::close_full_window() {
  if (window_length_ == 0 || window_count_ < window_length_) return;
  windows_.push_back(window_sum_ / static_cast<double>(window_length_));
  window_sum_ = 0;
  window_count_ = 0;
}

void AudioMeter::add(std::span<const float> interleaved, int channels, int sample_rate) {
  if (window_length_ == 0) {
    const auto per_channel = static_cast<std::uint64_t>(
        std::max(0.0, std::floor(static_cast<double>(sample_rate) * 0.4)));
    window_length_ = static_cast<std::uint64_t>(std::max(channels, 1)) * per_channel;
  }
  // In runs that end at the next block or window boundary, so the loop over the samples
  // carries no test of its own; the sums still add every sample in order.
  const std::size_t n = interleaved.size();
  std::size_t i = 0;
  while (i < n) {
    close_full_window();  // samples counted before the length was known may fill one
    std::uint64_t run = std::min<std::uint64_t>(n - i, kBlockSamples - block_count_);
    if (window_length_ > 0) run = std::min(run, window_length_ - window_count_);
    float block_peak = block_peak_;
    double window_sum = window_sum_;
    double total_sum = total_sum_;
    for (const float s : interleaved.subspan(i, run)) {
      raise(block_peak, std::fabs(s));
      const double q = static_cast<double>(s) * static_cast<double>(s);
      window_sum += q;
      total_sum += q;
    }
    block_peak_ = block_peak;
    window_sum_ = window_sum;
    total_sum_ = total_sum;
    i += run;
    block_count_ += run;
    window_count_ += run;
    if (block_count_ == kBlockSamples) {
      // The overall peak is the largest block peak: NaNs pass over both alike.
      raise(overall_peak_, block_peak_);
      blocks_.push_back(block_peak_);
      block_peak_ = 0;
      block_count_ = 0;
    }
    close_full_window();
  }
  total_count_ += interleaved.size();
}

std::optional<AudioAnalysis> AudioMeter::finish() {
  if (block_count_ > 0) {
    raise(overall_peak_, block_peak_);
    blocks_.push_back(block_peak_);
    block_peak_ = 0;
    block_count_ = 0;
  }
  if (blocks_.empty() || total_count_ == 0) return std::nullopt;

  double sum = total_sum_;
  double count = static_cast<double>(total_count_);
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
    const std::uint64_t to = std::min(n, std::max((b + 1) * n / kMaxPeaks, from + 1));
    for (std::uint64_t i = from; i < to; ++i) raise(out[b], blocks[i]);
  }
  return out;
}

}  // namespace parimonde::ingest

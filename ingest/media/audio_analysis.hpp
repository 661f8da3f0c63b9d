// The measured facts of one sound recording, for the waveform and the loudness warning of
// the sound comparator and for the levels stated in reports.
//
// `analyse_audio` decodes the recording once from start to end (audio_decoder.hpp) and
// measures it (audio_meter.hpp). It answers nothing, without a message, when the path is
// not a regular file that can be opened, its container is not one of the allowed ones,
// none of its tracks has an allowed decoder, or not one sample was decoded; a file
// damaged part way is measured up to the damage (or around single bad packets). It keeps
// no state, so any number of analyses may run at once on any threads.
//
// The JSON form, compact, keys in this order: {"peaks":[…],"rms_dbfs":…,"peak_dbfs":…},
// each number the shortest text that reads back to the same 32-bit float, a value that is
// not finite written as null. Reading takes an object holding the three keys (others are
// ignored); a missing key, or a null or non-number where a number is due, is refused, so
// an analysis holding a non-finite value does not read back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::ingest {

struct AudioAnalysis {
  // At most 240 stretches of the recording, in order, each its largest absolute sample,
  // linear (1.0 is full scale; floating-point sources can exceed it).
  std::vector<float> peaks;
  // The gated RMS level and the peak level in dB relative to full scale; -120 for
  // (near) digital silence, otherwise unclamped.
  float rms_dbfs = 0;
  float peak_dbfs = 0;

  // Compared as floating point: NaN equals nothing.
  bool operator==(const AudioAnalysis&) const = default;
  // Whether every value is finite, i.e. whether the JSON form reads back.
  bool finite() const;
};

std::optional<AudioAnalysis> analyse_audio(const std::filesystem::path& path);

void write(support::json::Writer& w, const AudioAnalysis& analysis);
std::string serialize(const AudioAnalysis& analysis);
support::json::Result<AudioAnalysis> read_audio_analysis(const support::json::Value& v);
// A whole text, as cached.
support::json::Result<AudioAnalysis> parse_audio_analysis(std::string_view text);

}  // namespace parimonde::ingest

// The facts of a sound recording read from its container's headers and tags by the
// audio probe; no samples are decoded. Only these containers are read: WAV, AIFF, MPEG
// audio, FLAC, Ogg, MP4 (M4A, M4B), Matroska and WebM, CAF and ADTS AAC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/open_file.hpp"

namespace parimonde::ingest {

struct AudioFacts {
  std::optional<double> duration;  // seconds: frame count / sample rate of the default track
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> channels;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> bpm;
  std::optional<std::string> key;  // the musical key

  bool empty() const;
  bool operator==(const AudioFacts&) const = default;
};

// Probes `file` from its current position (the caller rewinds it) with `extension` as the
// format hint. None when the probe fails or yields no fact; never an error.
std::optional<AudioFacts> audio_facts(OpenFile& file, std::optional<std::string_view> extension);

// Folds tags (name, value), in the order the file holds them, into `facts`: values are
// trimmed and empty ones skipped; a later title or album replaces an earlier one, the
// first artist or album artist wins, the last tempo tag decides `bpm` (none when it is not
// a number), and a tag whose upper-cased name without spaces and underscores is KEY,
// INITIALKEY or TKEY sets `key` (the last wins).
void fold_tags(const std::vector<std::pair<std::string, std::string>>& tags, AudioFacts& facts);

}  // namespace parimonde::ingest

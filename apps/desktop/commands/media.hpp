// The media commands. "media_analysis" {media} (async) answers the AudioAnalysis of one
// media item for the sound comparator's waveform and loudness warning, or null when there
// is nothing to show.
//
// A recording is measured once per content. A local item (one with a recorded checksum)
// is cached under its checksum, so two items holding the same recording share one entry;
// an item held only for a comparison joined on another machine is cached under its media
// id (ingest/media/analysis_keys.hpp). The store lock is held only to look the item up and to
// read or write the cache, never while the file is decoded, which happens on the calling
// worker thread. An entry that does not read answers null and is left in place; nothing
// is cached when the measuring gives nothing (the next request tries again), or when the
// analysis holds a value that is not finite (it could not be read back).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/commands/error.hpp"
#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/core/app_state.hpp"
#include "ingest/media/audio_analysis.hpp"

namespace parimonde::desktop::commands {

// The file holding the bytes this installation fetched for a media id while judging a
// joined comparison: its path, none when nothing is held, or its failure. The row asks
// the joining state (joining::held_as_file), whose media ids are content keys.
using HeldAsFile =
    std::function<Result<std::optional<std::filesystem::path>>(std::string_view media)>;

// The analysis, none when there is nothing to show, or the failure.
Result<std::optional<ingest::AudioAnalysis>> media_analysis(const AppState& state,
                                                            const HeldAsFile& held_as_file,
                                                            std::string_view media);

void add_media_commands(Table& table);

}  // namespace parimonde::desktop::commands

// The keys under which measured recordings are cached in the workspace store, shared by
// everything that reads or fills that cache (the media analysis command, the export).
//
// A local recording is keyed by its content checksum. A recording held only for a
// comparison joined on another machine is keyed by the media id that machine gave it,
// under a prefix of its own: that id is chosen elsewhere, and must never be able to name
// the entry of a local recording.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::ingest {

// "v2:" and the checksum.
std::string local_analysis_key(std::string_view checksum);
// "v2-held:" and the media id.
std::string held_analysis_key(std::string_view media);

}  // namespace parimonde::ingest

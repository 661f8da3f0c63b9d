/*
 * Prefixes the two sorts of cache key; they differ right after "v2", so no id can turn a held key
 * into a local one.
 */
#include "ingest/media/analysis_keys.hpp"

namespace parimonde::ingest {

std::string local_analysis_key(std::string_view checksum) { return "v2:" + std::string(checksum); }

std::string held_analysis_key(std::string_view media) { return "v2-held:" + std::string(media); }

}  // namespace parimonde::ingest

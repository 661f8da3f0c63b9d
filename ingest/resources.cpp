/*
 * Gives the resource folder's path from a macro the build may define.
 */
#include "ingest/resources.hpp"

#ifndef PARIMONDE_RESOURCES
#define PARIMONDE_RESOURCES "/usr/local/lib/parimonde"
#endif

namespace parimonde::ingest {

std::filesystem::path resource_folder() { return PARIMONDE_RESOURCES; }

}  // namespace parimonde::ingest

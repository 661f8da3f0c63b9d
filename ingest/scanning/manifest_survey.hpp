// Pass two of a corpus survey: the content hashes of those entries of a manifest whose
// lengths the caller names (a length met once elsewhere cannot be a duplicate), worked on
// parallel threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "ingest/scanning/manifest.hpp"

namespace parimonde::ingest::manifest {

// A new manifest: every entry whose size is in `lengths` hashed again (the lower-case
// hexadecimal SHA-256 of its whole content), on min(matching entries, `threads`) workers,
// at least one (0 counts as 1). Each entry is opened through open_vetted against the
// root's canonical path, so a file swapped since pass one, a link leaving the root and
// anything but a regular file are not read; such an entry, or one that cannot be read,
// keeps the hash it had. Never fails. `manifest` is only read, shared by the workers, which
// all end before the call returns. Blocking file work: call it on a worker thread.
Manifest survey(const Manifest& manifest, const std::set<std::uint64_t>& lengths,
                std::size_t threads);

// The positions each worker hashes, in order: the positions of the matching entries in
// entry order, dealt round-robin (worker k gets numbers k, k + w, k + 2w, ...).
std::vector<std::vector<std::size_t>> survey_plan(const Manifest& manifest,
                                                  const std::set<std::uint64_t>& lengths,
                                                  std::size_t threads);

}  // namespace parimonde::ingest::manifest

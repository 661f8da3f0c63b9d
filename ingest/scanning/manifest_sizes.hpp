// Pass one of a corpus survey: a folder's regular files with their lengths and kinds, read
// from folder listings and file status alone; no file is opened.
#pragma once

#include <filesystem>

#include "ingest/scanning/manifest.hpp"

namespace parimonde::ingest::manifest {

// Walks `root` (its sub-folders too when `recursive`) and lists its regular files, sorted
// by path component by component, without hashes. Left out without a word: hidden names
// (valid UTF-8 beginning with "."; "Thumbs.db", "desktop.ini"), folders so named with all
// under them, links to folders, dangling links, links whose target leaves the root's
// canonical path (all links when it has none), pipes, sockets, devices, and whatever
// cannot be listed or examined. A link to a file is listed under its own path with its
// target's length. Never fails: a root that is missing or not a folder gives no entries.
// The manifest carries `machine` and `root` exactly as given. Blocking file work: call it
// on a worker thread.
Manifest sizes(const std::filesystem::path& root, const Instance& machine, bool recursive);

}  // namespace parimonde::ingest::manifest

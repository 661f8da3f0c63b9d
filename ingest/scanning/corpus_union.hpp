// The union of many machines' manifests, grouped by content hash, so that any machine can
// learn where a content already lives. Nothing is merged by name, path or machine: every
// entry of every manifest is one sighting, and an entry without a hash counts as a content
// of its own. Plain values; building and asking run on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/scanning/manifest.hpp"

namespace parimonde::ingest::manifest {

// One place where a file was found.
struct Seen {
  Instance machine;
  std::filesystem::path path;
  std::uint64_t size = 0;
  FileKind kind = FileKind::Other;
  bool operator==(const Seen&) const = default;
};

// One hashed content: every place it was found, in the order met; size and kind from the
// first entry that carried the hash.
struct Blob {
  std::string hash;
  std::vector<Seen> seen;
  std::uint64_t size = 0;
  FileKind kind = FileKind::Other;
  bool operator==(const Blob&) const = default;
};

struct Corpus {
  std::vector<Seen> unshared;                      // the entries without a hash, in the order met
  std::map<std::string, Blob, std::less<>> blobs;  // by content hash, in byte order
  std::set<std::string> machines;  // the id of every manifest's machine, entries or not

  // The union of `manifests`, in their order.
  static Corpus of(std::span<const Manifest> manifests);

  // machines: the ids; files: every sighting; distinct: the unshared plus the blobs;
  // duplicates: each blob's sightings beyond its first; bytes_saved: those times the
  // blob's size (wrapping at 2^64).
  Collapsed collapsed() const;

  // The installations on which `hash` was found, one per id (the one met last), ordered by
  // name and then id, both as bytes; empty for a hash no blob holds.
  std::vector<Instance> who_has(std::string_view hash) const;

  bool operator==(const Corpus&) const = default;
};

}  // namespace parimonde::ingest::manifest

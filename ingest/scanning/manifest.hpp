// The records machines exchange to pool one corpus of files: an installation, one
// machine's report on one folder, its entries, and the corpus totals.
//
// JSON, written compactly with the keys in this order; read with keys in any order, unknown
// keys ignored, and a repeated key, a missing required key or a value of the wrong type
// refused with the reader's sentence:
//   Instance  {"name": text, "id": text}
//   Manifest  {"machine": Instance, "root": text, "entries": [Entry, ...]}
//   Entry     {"path": text, "size": u64, "kind": "IMAGE"|..., "hash": hex or null}
//             ("hash" is always written; read, it may be null or absent: no hash)
//   Collapsed {"machines": u64, "files": u64, "distinct": u64, "duplicates": u64,
//              "bytes_saved": u64}
// Paths must be valid UTF-8 to be written: an entry or manifest holding one that is not is
// refused whole with kPathNotUtf8, and nothing is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/kinds.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::ingest::manifest {

inline constexpr std::string_view kPathNotUtf8 = "path contains invalid UTF-8 characters";

// One installation of the program. Several may share a name; the id alone tells machines
// apart.
struct Instance {
  std::string name;
  std::string id;
  bool operator==(const Instance&) const = default;
};

// One regular file: its path as walked (links and "." or ".." not resolved), its length,
// its kind by extension, and once hashed the lower-case hexadecimal SHA-256 of its content.
struct Entry {
  std::filesystem::path path;
  std::uint64_t size = 0;
  FileKind kind = FileKind::Other;
  std::optional<std::string> hash;
  bool operator==(const Entry&) const = default;
};

// One machine's report on one folder; `root` as the caller named it, the entries in path
// order (component by component).
struct Manifest {
  Instance machine;
  std::filesystem::path root;
  std::vector<Entry> entries;
  bool operator==(const Manifest&) const = default;
};

// The totals of a corpus.
struct Collapsed {
  std::uint64_t machines = 0;
  std::uint64_t files = 0;
  std::uint64_t distinct = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t bytes_saved = 0;
  bool operator==(const Collapsed&) const = default;
};

void write(support::json::Writer& w, const Instance& instance);
void write(support::json::Writer& w, const std::optional<Instance>& instance);  // null if none
support::json::Result<void> write(support::json::Writer& w, const Entry& entry);
support::json::Result<void> write(support::json::Writer& w, const Manifest& manifest);
void write(support::json::Writer& w, const Collapsed& totals);

support::json::Result<Instance> read_instance(const support::json::Value& v);
support::json::Result<Entry> read_entry(const support::json::Value& v);
support::json::Result<Manifest> read_manifest(const support::json::Value& v);
support::json::Result<Collapsed> read_collapsed(const support::json::Value& v);

}  // namespace parimonde::ingest::manifest

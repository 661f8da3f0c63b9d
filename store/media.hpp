// Media items of a candidate as the workspace reads them, and the answer of a lookup by
// path.
//
// The store fills a MediaItem's first seven members from its row and leaves size_bytes and
// preview absent; whoever shows or exports the item checks the file on disk and sets
// missing, size_bytes and preview. The read operations are members of Store
// (store/media.cpp); inserting, re-roling and deleting items is the command log's.
//
// JSON form, as the decision view hands an item to the interface, keys in this order:
//   {"id":…,"path":…,"checksum":…|null,"kind":MediaKind,"role":MediaRole,
//    "focal_region":{…}|null,"missing":bool,"size_bytes":int|null,"preview":…|null}
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kernel/ids.hpp"
#include "store/model/media.hpp"
#include "support/json_write.hpp"

namespace parimonde::store {

struct MediaItem {
  model::MediaId id;
  std::string path;                     // where the file lies
  std::optional<std::string> checksum;  // lower-case hexadecimal SHA-256, once computed
  model::MediaKind kind = model::MediaKind::Other;
  model::MediaRole role = model::MediaRole::Primary;
  std::optional<model::FocalRegion> focal_region;  // the part of a picture to look at
  bool missing = false;                            // the file is not where path says
  std::optional<std::uint64_t> size_bytes;         // not stored
  std::optional<std::string> preview;              // not stored: a display preview's path
  bool operator==(const MediaItem&) const = default;
};

// An item of a decision found at a path: the item, its owner and its stored checksum.
struct ExistingMedia {
  model::MediaId media;
  kernel::CandidateId candidate;
  std::optional<std::string> checksum;
  bool operator==(const ExistingMedia&) const = default;
};

void write(support::json::Writer& w, const MediaItem& item);
std::string json_text(const MediaItem& item);

}  // namespace parimonde::store

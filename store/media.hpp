// Media: the media items of a candidate as the workspace reads them, and the answer of a
// lookup by path.
//
// Media fills a MediaItem's first seven members from its row and leaves size_bytes and
// preview absent; whoever shows or exports the item checks the file on disk and sets
// missing, size_bytes and preview. Its writes (appending, re-roling, re-checksumming and
// removing items) are the command log's to call, inside a command's transaction.
//
// JSON form, as the decision view hands an item to the interface, keys in this order:
//   {"id":…,"path":…,"checksum":…|null,"kind":MediaKind,"role":MediaRole,
//    "focal_region":{…}|null,"missing":bool,"size_bytes":int|null,"preview":…|null}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <string_view>
#include <vector>

#include "kernel/ids.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"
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

// An item of a decision with the candidate that holds it.
struct OwnedMedia {
  kernel::CandidateId candidate;
  MediaItem item;
  bool operator==(const OwnedMedia&) const = default;
};

// A file of this machine that an item names, with the checksum it was recorded with.
struct ChecksummedFile {
  std::string path;
  std::string checksum;
  bool operator==(const ChecksummedFile&) const = default;
};

void write(support::json::Writer& w, const MediaItem& item);
std::string json_text(const MediaItem& item);

class Media : public Concern {
 public:
  using Concern::Concern;

  // The candidate's items by position, size_bytes and preview absent; Corrupt, nothing
  // partial, for a bad kind or role token or a focal region that does not read.
  Result<std::vector<MediaItem>> media_of(std::string_view candidate);
  // media_of of every candidate of the decision that has any, by candidate id, read in one
  // statement.
  Result<std::map<std::string, std::vector<MediaItem>, std::less<>>> media_by_candidate(
      std::string_view decision);
  // One item of the decision's candidates whose path is exactly `path` (byte for byte),
  // or none; which one when several share the path is not defined.
  Result<std::optional<ExistingMedia>> media_at_path(std::string_view decision,
                                                     std::string_view path);
  // The item with its holder when one of the decision's candidates holds it, else none;
  // Corrupt as media_of.
  Result<std::optional<OwnedMedia>> media_in(std::string_view decision, std::string_view media);
  // The item's checksum; none for an unknown item or a NULL checksum.
  Result<std::optional<std::string>> media_checksum(std::string_view media);
  // The item's path and checksum; none for an unknown item or one without a checksum.
  Result<std::optional<ChecksummedFile>> checksummed_file(std::string_view media);

  // A new item after the candidate's last, not missing, with no focal region, created now.
  Result<void> append_item(std::string_view candidate, std::string_view media,
                           std::string_view path, model::MediaKind kind, model::MediaRole role,
                           const std::optional<std::string>& checksum);
  // Of the decision's items only: an item of another decision is left as it is.
  Result<void> remove_item_in(std::string_view decision, std::string_view media);
  Result<void> set_checksum_in(std::string_view decision, std::string_view media,
                               const std::optional<std::string>& checksum);
  Result<void> set_role_in(std::string_view decision, std::string_view media,
                           model::MediaRole role);
};

}  // namespace parimonde::store

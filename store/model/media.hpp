// Descriptors of one media file of a candidate: its kind, the role it plays, an optional
// region of a picture, and the per-item role and checksum lists of a refreshed candidate.
//
// MediaKind and MediaRole both have a "DOCUMENT"; they stay distinct types and the field a
// token stands in says which one it is. A FocalRegion is written {"x":…,"y":…,"width":…,
// "height":…}, each the shortest decimal that reads back to the same 32-bit float; reading
// takes any JSON number, ignores other members, names the first missing field in the order
// x, y, width, height, and refuses a number too large for 32 bits (it would become
// infinite, be written as null and never read back). No range, order or sign is enforced.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/ids.hpp"
#include "store/model/codec.hpp"

namespace parimonde::store::model {

// The workspace store's identifier of a media item: text, carried verbatim and never
// interpreted; compared and ordered by its bytes, written and read as a plain JSON string
// (`MediaId::read` takes any string).
struct MediaTag {
  static constexpr std::string_view kName = "MediaId";
};
using MediaId = kernel::Identifier<MediaTag>;

enum class MediaKind { Image, Audio, Video, Text, Document, Other };

enum class MediaRole { Primary, Context, Detail, Document };

// A rectangle on a picture as fractions of its width and height, origin top left.
struct FocalRegion {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  // Each coordinate compared as floating point: 0 equals -0, NaN equals nothing.
  bool operator==(const FocalRegion&) const = default;
};

// The role each named media item of a candidate is to take, in stored order; the same item
// may be named twice.
using RoleList = std::vector<std::pair<MediaId, MediaRole>>;
// The content checksum each named media item is to carry, or none.
using ChecksumList = std::vector<std::pair<MediaId, std::optional<std::string>>>;

void write(json::Writer& w, const FocalRegion& r);
void write(json::Writer& w, const std::optional<FocalRegion>& r);  // null when absent
// The four members without braces, for an object that carries a region beside other keys.
void write_region_fields(json::Writer& w, const FocalRegion& r);
// Reads the region from an object (other members, such as a "kind" beside it, are ignored).
json::Result<FocalRegion> read_focal_region(const json::Value& v);

void write(json::Writer& w, const RoleList& roles);
json::Result<RoleList> read_role_list(const json::Value& v);
void write(json::Writer& w, const ChecksumList& checksums);
json::Result<ChecksumList> read_checksum_list(const json::Value& v);

}  // namespace parimonde::store::model

template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::MediaKind> {
  static constexpr std::array<std::string_view, 6> names{"IMAGE", "AUDIO",    "VIDEO",
                                                         "TEXT",  "DOCUMENT", "OTHER"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::MediaRole> {
  static constexpr std::array<std::string_view, 4> names{"PRIMARY", "CONTEXT", "DETAIL",
                                                         "DOCUMENT"};
};

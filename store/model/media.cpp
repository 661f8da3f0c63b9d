/*
 * Converts picture regions and the per-item role and checksum lists to JSON and back. A region is
 * an object read through a member table; both lists are arrays of [id, value] pairs whose shape
 * read_pair_list checks before the lambdas here read the two items. A bad entry refuses the whole
 * list.
 */
#include "store/model/media.hpp"

#include "store/model/members.hpp"

namespace parimonde::store::model {

// Call it between begin_object and end_object; the caller's own keys must not repeat these four.
void write_region_fields(json::Writer& w, const FocalRegion& r) {
  w.key("x").number(r.x).key("y").number(r.y);
  w.key("width").number(r.width).key("height").number(r.height);
}

void write(json::Writer& w, const FocalRegion& r) {
  w.begin_object();
  write_region_fields(w, r);
  w.end_object();
}

void write(json::Writer& w, const std::optional<FocalRegion>& r) { w.optional(r); }

json::Result<FocalRegion> read_focal_region(const json::Value& v) {
  // Member by member, so a coordinate of the wrong type is refused before a missing one
  // is named.
  FocalRegion r;
  constexpr auto R = Presence::Required;
  // With {"x":0.1,"y":"b"} the error is about the type of "y", not the missing "width".
  auto read = read_members(v, "struct FocalRegion",
                           {{"x", R, into(r.x, json::as_f32)},
                            {"y", R, into(r.y, json::as_f32)},
                            {"width", R, into(r.width, json::as_f32)},
                            {"height", R, into(r.height, json::as_f32)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return r;
}

void write(json::Writer& w, const RoleList& roles) {
  w.begin_array();
  // Entries go out in list order without merging, so an item named twice gives two pairs.
  for (const auto& [id, role] : roles) {
    w.begin_array();
    id.write(w);
    write_token(w, role);
    w.end_array();
  }
  w.end_array();
}

json::Result<RoleList> read_role_list(const json::Value& v) {
  return read_pair_list(
      v,
      [](const json::Value& first,
         const json::Value& second) -> json::Result<std::pair<MediaId, MediaRole>> {
        // The id is read first, so its error is the one reported when both items are bad.
        auto id = MediaId::read(first);
        if (!id) return std::unexpected(std::move(id.error()));
        auto role = read_token<MediaRole>(second);
        if (!role) return std::unexpected(std::move(role.error()));
        return std::pair{std::move(*id), *role};
      });
}

void write(json::Writer& w, const ChecksumList& checksums) {
  w.begin_array();
  for (const auto& [id, checksum] : checksums) {
    w.begin_array();
    id.write(w);
    // None becomes null, which keeps the pair at the two items the reader insists on.
    w.optional(checksum);
    w.end_array();
  }
  w.end_array();
}

json::Result<ChecksumList> read_checksum_list(const json::Value& v) {
  return read_pair_list(v,
                        [](const json::Value& first, const json::Value& second)
                            -> json::Result<std::pair<MediaId, std::optional<std::string>>> {
                          auto id = MediaId::read(first);
                          if (!id) return std::unexpected(std::move(id.error()));
                          // `second` always exists here, so none comes from JSON null alone. The
                          // check below tests whether the read succeeded, not whether there is a
                          // checksum.
                          auto checksum = read_optional(&second, json::as_string);
                          if (!checksum) return std::unexpected(std::move(checksum.error()));
                          return std::pair{std::move(*id), std::move(*checksum)};
                        });
}

}  // namespace parimonde::store::model

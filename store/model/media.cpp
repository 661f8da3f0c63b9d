#include "store/model/media.hpp"

namespace parimonde::store::model {

namespace {

// The four coordinates in field order, so a missing one is named in that order.
constexpr std::array<std::string_view, 4> kRegionKeys{"x", "y", "width", "height"};

}  // namespace

void write_region_fields(json::Writer& w, const FocalRegion& r) {
  w.key("x").number(r.x).key("y").number(r.y);
  w.key("width").number(r.width).key("height").number(r.height);
}

void write(json::Writer& w, const FocalRegion& r) {
  w.begin_object();
  write_region_fields(w, r);
  w.end_object();
}

void write(json::Writer& w, const std::optional<FocalRegion>& r) {
  if (r)
    write(w, *r);
  else
    w.null();
}

json::Result<FocalRegion> read_focal_region(const json::Value& v) {
  auto fields = json::Fields::of(v, "struct FocalRegion");
  if (!fields) return std::unexpected(std::move(fields.error()));
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < kRegionKeys.size(); ++i) {
    auto member = fields->require(kRegionKeys[i]);
    if (!member) return std::unexpected(std::move(member.error()));
    auto number = json::as_f32(**member);
    if (!number) return std::unexpected(std::move(number.error()));
    out[i] = *number;
  }
  return FocalRegion{out[0], out[1], out[2], out[3]};
}

void write(json::Writer& w, const RoleList& roles) {
  w.begin_array();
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
    if (checksum)
      w.string(*checksum);
    else
      w.null();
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
                          auto checksum = read_optional(&second, json::as_string);
                          if (!checksum) return std::unexpected(std::move(checksum.error()));
                          return std::pair{std::move(*id), std::move(*checksum)};
                        });
}

}  // namespace parimonde::store::model

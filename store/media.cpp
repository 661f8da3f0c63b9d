// A candidate's media items in position order, the lookup of a decision's item by path,
// and an item's checksum.
#include "store/media.hpp"

#include "store/query.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

// One media_items row as stored, before its tokens and region are read.
struct RawItem {
  std::string id;
  std::string path;
  std::optional<std::string> checksum;
  std::string kind;
  std::string role;
  std::optional<std::string> focal;
  std::int64_t missing = 0;
};

sqlite::Result<RawItem> read_raw(sqlite::Statement& s) {
  auto id = s.text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = s.text(1);
  if (!path) return std::unexpected(std::move(path.error()));
  auto checksum = s.optional_text(2);
  if (!checksum) return std::unexpected(std::move(checksum.error()));
  auto kind = s.text(3);
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto role = s.text(4);
  if (!role) return std::unexpected(std::move(role.error()));
  auto focal = s.optional_text(5);
  if (!focal) return std::unexpected(std::move(focal.error()));
  auto missing = s.int64(6);
  if (!missing) return std::unexpected(std::move(missing.error()));
  return RawItem{std::move(*id),   std::move(*path), std::move(*checksum),
                 std::move(*kind), std::move(*role), std::move(*focal),
                 *missing};
}

Result<MediaItem> convert(RawItem raw) {
  auto kind = from_token<model::MediaKind>(raw.kind);
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto role = from_token<model::MediaRole>(raw.role);
  if (!role) return std::unexpected(std::move(role.error()));
  MediaItem item;
  if (raw.focal) {
    auto region = support::json::read_text(*raw.focal, model::read_focal_region);
    if (!region) return std::unexpected(StoreError(region.error()));
    item.focal_region = *region;
  }
  item.id = model::MediaId(std::move(raw.id));
  item.path = std::move(raw.path);
  item.checksum = std::move(raw.checksum);
  item.kind = *kind;
  item.role = *role;
  item.missing = raw.missing != 0;
  return item;
}

}  // namespace

void write(support::json::Writer& w, const MediaItem& item) {
  w.begin_object();
  w.key("id").string(item.id.view());
  w.key("path").string(item.path);
  w.key("checksum");
  if (item.checksum)
    w.string(*item.checksum);
  else
    w.null();
  w.key("kind");
  model::write_token(w, item.kind);
  w.key("role");
  model::write_token(w, item.role);
  w.key("focal_region");
  model::write(w, item.focal_region);
  w.key("missing").boolean(item.missing);
  w.key("size_bytes");
  if (item.size_bytes)
    w.number(*item.size_bytes);
  else
    w.null();
  w.key("preview");
  if (item.preview)
    w.string(*item.preview);
  else
    w.null();
  w.end_object();
}

std::string json_text(const MediaItem& item) { return support::json::text_of(item); }

Result<std::vector<MediaItem>> Store::media_of(std::string_view candidate) {
  auto stmt = query::bound(conn_,
                           "SELECT id, path, checksum, kind, role, focal_json, missing "
                           "FROM media_items WHERE candidate_id = ?1 ORDER BY position",
                           candidate);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto raws = query::rows(*stmt, read_raw);
  if (!raws) return std::unexpected(std::move(raws.error()));
  std::vector<MediaItem> items;
  items.reserve(raws->size());
  for (auto& raw : *raws) {
    auto item = convert(std::move(raw));
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

Result<std::optional<ExistingMedia>> Store::media_at_path(std::string_view decision,
                                                          std::string_view path) {
  auto stmt = query::bound(conn_,
                           "SELECT m.id, m.candidate_id, m.checksum FROM media_items m "
                           "JOIN candidates c ON c.id = m.candidate_id "
                           "WHERE c.decision_id = ?1 AND m.path = ?2 LIMIT 1",
                           decision, path);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto found = query::first(*stmt, [](sqlite::Statement& s) -> sqlite::Result<ExistingMedia> {
    auto media = s.text(0);
    if (!media) return std::unexpected(std::move(media.error()));
    auto owner = s.text(1);
    if (!owner) return std::unexpected(std::move(owner.error()));
    auto checksum = s.optional_text(2);
    if (!checksum) return std::unexpected(std::move(checksum.error()));
    return ExistingMedia{model::MediaId(std::move(*media)), kernel::CandidateId(std::move(*owner)),
                         std::move(*checksum)};
  });
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(*found);
}

Result<std::optional<std::string>> Store::media_checksum(std::string_view media) {
  auto stmt = query::bound(conn_, "SELECT checksum FROM media_items WHERE id = ?1", media);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto found = query::first(*stmt, [](sqlite::Statement& s) { return s.optional_text(0); });
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::optional<std::string>();
  return std::move(**found);
}

}  // namespace parimonde::store

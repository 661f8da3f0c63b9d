// A candidate's media items in position order, the lookup of a decision's item by path,
// and an item's checksum.
#include "store/media.hpp"

#include "store/query.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

// One media_items row as stored, before its tokens and region are read.
struct RawItem {
  // Text is copied out and kept as raw tokens here, so that a database failure while stepping rows
  // stays apart from a stored value that does not read, which convert reports.
  std::string id;
  std::string path;
  std::optional<std::string> checksum;
  std::string kind;
  std::string role;
  std::optional<std::string> focal;
  std::int64_t missing = 0;
};

// Reads by column number, so a query that feeds it must select id, path, checksum, kind, role,
// focal_json and missing first, in that order. Queries that also need the holder put candidate_id
// after them, as column 7.
sqlite::Result<RawItem> read_raw(sqlite::Statement& s) {
  return RawItem{TRY(s.text(0)), TRY(s.text(1)),          TRY(s.optional_text(2)), TRY(s.text(3)),
                 TRY(s.text(4)), TRY(s.optional_text(5)), TRY(s.int64(6))};
}

// Takes the row by value so its strings can be moved into the item. The tokens and the region,
// which can fail, are read first; one bad value fails the whole item. size_bytes and preview are
// left absent.
Result<MediaItem> convert(RawItem raw) {
  MediaItem item;
  item.kind = TRY(from_token<model::MediaKind>(raw.kind));
  item.role = TRY(from_token<model::MediaRole>(raw.role));
  // A NULL region is not an error and leaves focal_region absent; only text that is present and
  // does not read fails.
  if (raw.focal)
    item.focal_region = TRY(support::json::read_text(*raw.focal, model::read_focal_region));
  item.id = model::MediaId(std::move(raw.id));
  item.path = std::move(raw.path);
  item.checksum = std::move(raw.checksum);
  item.missing = raw.missing != 0;
  return item;
}

}  // namespace

// Absent optionals are still written, under their key, so the set of keys is the same for each
// item. An item straight from the database shows null for size_bytes and preview.
void write(support::json::Writer& w, const MediaItem& item) {
  w.begin_object();
  w.key("id").string(item.id.view());
  w.key("path").string(item.path);
  w.key("checksum").optional(item.checksum);
  w.key("kind");
  model::write_token(w, item.kind);
  w.key("role");
  model::write_token(w, item.role);
  w.key("focal_region");
  model::write(w, item.focal_region);
  w.key("missing").boolean(item.missing);
  w.key("size_bytes").optional(item.size_bytes);
  w.key("preview").optional(item.preview);
  w.end_object();
}

std::string json_text(const MediaItem& item) { return support::json::text_of(item); }

Result<std::vector<MediaItem>> Media::media_of(std::string_view candidate) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT id, path, checksum, kind, role, focal_json, missing "
                               "FROM media_items WHERE candidate_id = ?1 ORDER BY position",
                               candidate));
  return query::converted(stmt, read_raw, convert);
}

// The rows carry their candidate's id as an eighth column, so one pass can sort them into lists.
Result<std::map<std::string, std::vector<MediaItem>, std::less<>>> Media::media_by_candidate(
    std::string_view decision) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT m.id, m.path, m.checksum, m.kind, m.role, m.focal_json, "
                               "m.missing, m.candidate_id FROM media_items m JOIN candidates c "
                               "ON c.id = m.candidate_id WHERE c.decision_id = ?1 "
                               "ORDER BY m.candidate_id, m.position",
                               decision));
  using Raw = std::pair<std::string, RawItem>;
  auto rows = TRY(query::converted(
      stmt,
      [](sqlite::Statement& s) -> sqlite::Result<Raw> {
        // The seven item columns are read by the shared reader, then the owner from column 7.
        RawItem raw = TRY(read_raw(s));
        return Raw{TRY(s.text(7)), std::move(raw)};
      },
      [](Raw raw) -> Result<std::pair<std::string, MediaItem>> {
        return std::pair(std::move(raw.first), TRY(convert(std::move(raw.second))));
      }));
  std::map<std::string, std::vector<MediaItem>, std::less<>> out;
  // The query orders by position within a candidate, so appending keeps each list in order. A
  // candidate without items yields no row and therefore has no entry: look it up with find, not by
  // assuming a key.
  for (auto& [candidate, item] : rows) out[candidate].push_back(std::move(item));
  return out;
}

Result<std::optional<ExistingMedia>> Media::media_at_path(std::string_view decision,
                                                          std::string_view path) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT m.id, m.candidate_id, m.checksum FROM media_items m "
                               "JOIN candidates c ON c.id = m.candidate_id "
                               "WHERE c.decision_id = ?1 AND m.path = ?2 LIMIT 1",
                               decision, path));
  return query::first(stmt, [](sqlite::Statement& s) -> sqlite::Result<ExistingMedia> {
    return ExistingMedia{model::MediaId(TRY(s.text(0))), kernel::CandidateId(TRY(s.text(1))),
                         TRY(s.optional_text(2))};
  });
}

// The join ties the item to the decision, so an existing item held by another decision's candidate
// gives none, just like an unknown id.
Result<std::optional<OwnedMedia>> Media::media_in(std::string_view decision,
                                                  std::string_view media) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT m.id, m.path, m.checksum, m.kind, m.role, m.focal_json, "
                               "m.missing, m.candidate_id FROM media_items m JOIN candidates c "
                               "ON c.id = m.candidate_id WHERE c.decision_id = ?1 AND m.id = ?2",
                               decision, media));
  using Raw = std::pair<RawItem, std::string>;
  // Read through converted rather than first because the row needs the second step, where tokens
  // and region are turned into an item and may be refused.
  auto found = TRY(query::converted(
      stmt,
      [](sqlite::Statement& s) -> sqlite::Result<Raw> {
        return Raw{TRY(read_raw(s)), TRY(s.text(7))};
      },
      [](Raw raw) -> Result<OwnedMedia> {
        return OwnedMedia{kernel::CandidateId(std::move(raw.second)),
                          TRY(convert(std::move(raw.first)))};
      }));
  if (found.empty()) return std::optional<OwnedMedia>();
  return std::optional<OwnedMedia>(std::move(found.front()));
}

// Two layers of optional meet here: the outer one is empty when no row matches, the inner one when
// the checksum is NULL. Both come back as none, so a caller cannot tell an unknown item from one
// not yet checksummed.
Result<std::optional<std::string>> Media::media_checksum(std::string_view media) {
  auto stmt = TRY(query::bound(conn_, "SELECT checksum FROM media_items WHERE id = ?1", media));
  auto found = TRY(query::first(stmt, [](sqlite::Statement& s) { return s.optional_text(0); }));
  if (!found) return std::optional<std::string>();
  return std::move(*found);
}

// The query drops rows with a NULL checksum, which is why column 1 can be read as plain text
// rather than optional text.
Result<std::optional<ChecksummedFile>> Media::checksummed_file(std::string_view media) {
  auto stmt = TRY(query::bound(
      conn_, "SELECT path, checksum FROM media_items WHERE id = ?1 AND checksum IS NOT NULL",
      media));
  return TRY(query::first(stmt, [](sqlite::Statement& s) -> sqlite::Result<ChecksummedFile> {
    return ChecksummedFile{TRY(s.text(0)), TRY(s.text(1))};
  }));
}

Result<void> Media::append_item(std::string_view candidate, std::string_view media,
                                std::string_view path, model::MediaKind kind,
                                model::MediaRole role,
                                const std::optional<std::string>& checksum) {
  // With positions 0, 1 and 4 stored, the new item gets 5: gaps left by removals are not filled.
  // For a candidate without items MAX is NULL, NULL + 1 is NULL, and COALESCE gives 0.
  const std::int64_t position = TRY(conn_.query_int64(
      "SELECT COALESCE(MAX(position) + 1, 0) FROM media_items WHERE candidate_id = ?1",
      candidate));
  // The row goes in with a NULL checksum and the next statement sets it. A failure between the two
  // would leave an item without its checksum, so both rely on the caller's transaction, as does
  // the position read just before.
  TRY(conn_.execute(
      "INSERT INTO media_items (id, candidate_id, path, checksum, kind, role, focal_json, "
      "missing, position, created_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, NULL, 0, ?6, ?7)",
      media, candidate, path, TRY(as_token(kind)), TRY(as_token(role)), position, now_millis()));
  TRY(conn_.execute("UPDATE media_items SET checksum = ?2 WHERE id = ?1", media, checksum));
  return {};
}

// Matching no row is success, so removing an unknown item, or one of another decision, changes
// nothing and reports no error. The positions of the remaining items are not closed up, which
// leaves their order intact.
Result<void> Media::remove_item_in(std::string_view decision, std::string_view media) {
  TRY(conn_.execute(
      "DELETE FROM media_items WHERE id = ?1 "
      "AND candidate_id IN (SELECT id FROM candidates WHERE decision_id = ?2)",
      media, decision));
  return {};
}

// Passing none stores NULL, after which checksummed_file no longer finds the item. As with
// removal, an item outside the decision is passed over without an error.
Result<void> Media::set_checksum_in(std::string_view decision, std::string_view media,
                                    const std::optional<std::string>& checksum) {
  TRY(conn_.execute(
      "UPDATE media_items SET checksum = ?2 WHERE id = ?1 "
      "AND candidate_id IN (SELECT id FROM candidates WHERE decision_id = ?3)",
      media, checksum, decision));
  return {};
}

// The role's token is made before the statement runs, so a role that has no token fails without
// touching the row.
Result<void> Media::set_role_in(std::string_view decision, std::string_view media,
                                model::MediaRole role) {
  TRY(conn_.execute(
      "UPDATE media_items SET role = ?2 WHERE id = ?1 "
      "AND candidate_id IN (SELECT id FROM candidates WHERE decision_id = ?3)",
      media, TRY(as_token(role)), decision));
  return {};
}

}  // namespace parimonde::store

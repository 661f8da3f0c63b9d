#include "store/store.hpp"

#include <fmt/format.h>

#include "store/concern.hpp"
#include "store/fold.hpp"
#include "store/schema.hpp"

namespace parimonde::store {

std::string newer_format_sentence(std::int64_t file_format, std::int64_t readable_format) {
  return fmt::format(
      "this file was saved by a newer version of Parimonde (format {}; this version reads up "
      "to {}). Update Parimonde to open it.",
      file_format, readable_format);
}

std::string read_only_sentence(std::string_view path) {
  return fmt::format("the workspace file {} cannot be written", path);
}

Result<Store> Store::open(const std::string& path) {
  sqlite::Connection conn = TRY(sqlite::Connection::open(path, sqlite::kWorkspaceOpenFlags));
  TRY(conn.busy_timeout(5000));

  // Nothing has been written yet: a newer file is refused untouched.
  const std::int64_t format = TRY(schema::format_of(conn));
  if (format > schema::kFormat)
    return std::unexpected(StoreError::refused(newer_format_sentence(format, schema::kFormat)));
  // A file it may not write would be read and then fail at the first change (in WAL mode
  // nothing would even fail at opening): refused before anything is written.
  if (conn.read_only()) return std::unexpected(StoreError::refused(read_only_sentence(path)));

  TRY(register_unicode_lower(conn));
  // journal_mode answers the mode it set; it is not examined.
  for (const char* pragma :
       {"PRAGMA foreign_keys = 1", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
    TRY(conn.exec_batch(pragma));
  TRY(schema::migrate(conn));
  return Store(std::move(conn));
}

Concern::Concern(Store& store) : conn_(store.connection()) {}

}  // namespace parimonde::store

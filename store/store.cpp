#include "store/store.hpp"

#include <fmt/format.h>

#include "store/fold.hpp"
#include "store/schema.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

std::string newer_format_sentence(std::int64_t file_format, std::int64_t readable_format) {
  return fmt::format(
      "this file was saved by a newer version of Parimonde (format {}; this version reads up "
      "to {}). Update Parimonde to open it.",
      file_format, readable_format);
}

Result<Store> Store::open(const std::string& path) {
  auto conn = sqlite::Connection::open(path, sqlite::kWorkspaceOpenFlags);
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (auto ok = conn->busy_timeout(5000); !ok) return std::unexpected(std::move(ok.error()));

  // Nothing has been written yet: a newer file is refused untouched.
  auto format = schema::format_of(*conn);
  if (!format) return std::unexpected(std::move(format.error()));
  if (*format > schema::kFormat)
    return std::unexpected(StoreError::refused(newer_format_sentence(*format, schema::kFormat)));

  if (auto ok = register_unicode_lower(*conn); !ok) return std::unexpected(std::move(ok.error()));
  // journal_mode answers the mode it set; it is not examined.
  for (const char* pragma :
       {"PRAGMA foreign_keys = 1", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
    if (auto ok = conn->exec_batch(pragma); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (auto ok = schema::migrate(*conn); !ok) return std::unexpected(std::move(ok.error()));
  return Store(std::move(*conn));
}

Result<bool> Store::is_empty() {
  auto count = conn_.query_int64("SELECT COUNT(*) FROM workspaces");
  if (!count) return std::unexpected(std::move(count.error()));
  return *count == 0;
}

Result<std::optional<std::string>> Store::first_workspace() {
  auto stmt = conn_.prepare("SELECT id FROM workspaces ORDER BY created_at, id LIMIT 1");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto id = stmt->text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  return std::optional<std::string>(std::move(*id));
}

Result<void> Store::insert_workspace(std::string_view id, std::string_view name,
                                     std::int64_t created_at) {
  auto done = conn_.execute("INSERT INTO workspaces (id, name, created_at) VALUES (?1, ?2, ?3)", id,
                            name, created_at);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<void> Store::insert_first_workspace() {
  return insert_workspace(kFirstWorkspaceId, kFirstWorkspaceName, now_millis());
}

}  // namespace parimonde::store

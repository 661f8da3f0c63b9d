// Small helpers for the store's operations: a statement prepared and bound in one call,
// and reading its rows through a per-row reader. Every value reaches SQL through a bind.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/sqlite.hpp"

namespace parimonde::store::query {

// `sql` prepared afresh with `args` bound to ?1, ?2, ...
template <class... Args>
sqlite::Result<sqlite::Statement> bound(sqlite::Connection& conn, std::string_view sql,
                                        const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto ok = stmt->bind_all(args...); !ok) return std::unexpected(std::move(ok.error()));
  return stmt;
}

// Every row, each turned into a T by `read(stmt)` (giving sqlite::Result<T>); the first
// failure ends the walk.
template <class Read>
auto rows(sqlite::Statement& stmt, Read&& read) -> sqlite::Result<
    std::vector<typename std::invoke_result_t<Read, sqlite::Statement&>::value_type>> {
  using T = typename std::invoke_result_t<Read, sqlite::Statement&>::value_type;
  std::vector<T> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return out;
    auto item = read(stmt);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
}

// The first row read by `read`, or none when there is no row.
template <class Read>
auto first(sqlite::Statement& stmt, Read&& read) -> sqlite::Result<
    std::optional<typename std::invoke_result_t<Read, sqlite::Statement&>::value_type>> {
  using T = typename std::invoke_result_t<Read, sqlite::Statement&>::value_type;
  auto row = stmt.step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<T>();
  auto item = read(stmt);
  if (!item) return std::unexpected(std::move(item.error()));
  return std::optional<T>(std::move(*item));
}

}  // namespace parimonde::store::query

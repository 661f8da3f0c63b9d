// The one way the store's concerns read rows into records: a statement prepared and bound
// in one call, and its rows turned into records through a per-row reader, optionally
// followed by a conversion of each. Every value reaches SQL through a bind.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/sqlite.hpp"
#include "support/result.hpp"

namespace parimonde::store::query {

// `sql` prepared afresh with `args` bound to ?1, ?2, ...
template <class... Args>
sqlite::Result<sqlite::Statement> bound(sqlite::Connection& conn, std::string_view sql,
                                        const Args&... args) {
  auto stmt = TRY(conn.prepare(sql));
  TRY(stmt.bind_all(args...));
  return stmt;
}

// What `read(stmt)` gives for one row: a Result (of the database layer or of the store)
// of the row's record; its value and error types.
template <class Read>
using Row = typename std::invoke_result_t<Read&, sqlite::Statement&>::value_type;
template <class Read>
using RowError = typename std::invoke_result_t<Read&, sqlite::Statement&>::error_type;

// Every row, each turned into a record by `read(stmt)`; the first failure ends the walk.
template <class Read>
support::Result<std::vector<Row<Read>>, RowError<Read>> rows(sqlite::Statement& stmt, Read&& read) {
  std::vector<Row<Read>> out;
  while (TRY(stmt.step())) out.push_back(TRY(read(stmt)));
  return out;
}

// The first row read by `read`, or none when there is no row.
template <class Read>
support::Result<std::optional<Row<Read>>, RowError<Read>> first(sqlite::Statement& stmt,
                                                                Read&& read) {
  if (!TRY(stmt.step())) return std::optional<Row<Read>>();
  return std::optional<Row<Read>>(TRY(read(stmt)));
}

// Every row read whole by `read` first, then each turned into a record by `convert` (a
// callable giving a Result of the record), so a database failure always wins over content
// that does not read, and nothing partial escapes: the first conversion that fails is the
// answer.
template <class Read, class Convert>
auto converted(sqlite::Statement& stmt, Read&& read, Convert&& convert)
    -> support::Result<std::vector<typename std::invoke_result_t<Convert&, Row<Read>>::value_type>,
                       typename std::invoke_result_t<Convert&, Row<Read>>::error_type> {
  auto raws = TRY(rows(stmt, read));
  std::vector<typename std::invoke_result_t<Convert&, Row<Read>>::value_type> out;
  out.reserve(raws.size());
  for (auto& raw : raws) out.push_back(TRY(convert(std::move(raw))));
  return out;
}

}  // namespace parimonde::store::query

// A decision's rows of a large table read in stretches of an integer key (a rowid, a seq) on
// connections beside the store's, one stretch each, all in one snapshot of the file
// (sqlite::Snapshot): the first reading of a decision of many thousand rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "store/error.hpp"
#include "store/query.hpp"
#include "store/sqlite.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::store::stretches {

// Past a span of this many keys above the ones read already, a decision's reading is shared.
inline constexpr std::int64_t kSharedRows = 16384;
inline constexpr std::size_t kMostReaders = 8;

// Keys `first` .. `last` as they lie among the 64-bit integers, rowids anywhere there: their
// count, and stretch k of `parts` of them (none when it holds no key), worked out wide.
inline __int128 span_of(std::int64_t first, std::int64_t last) {
  return static_cast<__int128>(last) - first + 1;
}
struct Edges {
  std::int64_t from = 0;
  std::int64_t to = 0;
};
inline std::optional<Edges> stretch_of(std::int64_t first, std::int64_t last, std::size_t k,
                                       std::size_t parts) {
  const __int128 span = span_of(first, last);
  const auto at = [&](std::size_t p) {
    return first + span * static_cast<__int128>(p) / static_cast<__int128>(parts);
  };
  const __int128 from = at(k), end = at(k + 1);
  if (end == from) return std::nullopt;
  return Edges{static_cast<std::int64_t>(from), static_cast<std::int64_t>(end - 1)};
}

// The statement over `columns` of the decision's rows of `table` with `key` in
// [from, to], of which there are `count`, in key order: one walk of the table where they
// lie close together, each looked up from the decision's index otherwise; the rows are
// the same.
inline sqlite::Result<sqlite::Statement> between(sqlite::Connection& conn, std::string_view columns,
                                                 std::string_view table, std::string_view key,
                                                 std::string_view decision, std::int64_t from,
                                                 std::int64_t to, std::int64_t count) {
  return query::bound(conn,
                      span_of(from, to) <= 2 * static_cast<__int128>(count)
                          ? fmt::format("SELECT {} FROM {} NOT INDEXED WHERE {} BETWEEN ?2 AND ?3 "
                                        "AND decision_id = ?1 ORDER BY {}",
                                        columns, table, key, key)
                          : fmt::format("SELECT {} FROM {} WHERE decision_id = ?1 AND {} BETWEEN "
                                        "?2 AND ?3 ORDER BY {}",
                                        columns, table, key, key),
                      decision, from, to);
}

// The decision's rows of `table` with `key` at `least` or above, in stretches 0 .. n - 1 in
// key order: prepare(n) on the caller's thread first, then read(stretch, reader, from, to,
// count) for each stretch holding any of them on its own reader and thread, to read the
// `count` rows with `key` in [from, to]. Gives whether it read: false, reading nothing,
// when the decision's keys from `least` span too few or no snapshot could be taken, and the
// caller then reads on its own connection. A failure is the first in key order, as one
// walk would meet it.
template <class Prepare, class Read>
Result<bool> read(sqlite::Connection& conn, std::string_view table, std::string_view key,
                  std::string_view decision, std::int64_t least, Prepare&& prepare, Read&& read) {
  // The decision's first or last key from `least`, as `on` reads the file.
  const auto end = [&](sqlite::Connection& on,
                       std::string_view order) -> Result<std::optional<std::int64_t>> {
    auto stmt = TRY(query::bound(on,
                                 fmt::format("SELECT {} FROM {} WHERE decision_id = ?1 AND {} >= "
                                             "?2 ORDER BY {} {} LIMIT 1",
                                             key, table, key, key, order),
                                 decision, least));
    if (!TRY(stmt.step())) return std::nullopt;
    return TRY(stmt.int64(0));
  };
  // Readers are not worth their start for a short span, which the connection's own
  // reading answers as soon.
  {
    const std::optional<std::int64_t> lowest = TRY(end(conn, "ASC"));
    if (!lowest || span_of(*lowest, *TRY(end(conn, "DESC"))) < kSharedRows) return false;
  }
  sqlite::Snapshot snapshot =
      sqlite::Snapshot::take(conn, std::min(kMostReaders, support::usable_cores()));
  if (snapshot.size() < 2) return false;
  // Again, in the snapshot.
  const std::optional<std::int64_t> lowest = TRY(end(snapshot.reader(0), "ASC"));
  if (!lowest) return true;
  const std::int64_t first = *lowest;
  const std::int64_t last = *TRY(end(snapshot.reader(0), "DESC"));
  const std::size_t parts = snapshot.size();
  prepare(parts);
  const std::string counted = fmt::format(
      "SELECT count(*) FROM {} WHERE decision_id = ?1 AND {} BETWEEN ?2 AND ?3", table, key);
  std::vector<std::optional<StoreError>> failed(parts);
  support::side_by_side(parts, [&](std::size_t k) {
    const std::optional<Edges> edges = stretch_of(first, last, k, parts);
    sqlite::Connection& reader = snapshot.reader(k);
    auto done = [&]() -> Result<void> {
      if (!edges) return {};
      const std::int64_t count = TRY(reader.query_int64(counted, decision, edges->from, edges->to));
      if (count == 0) return {};
      return read(k, reader, edges->from, edges->to, count);
    }();
    if (!done) failed[k] = std::move(done.error());
  });
  for (std::optional<StoreError>& f : failed)
    if (f) return std::unexpected(std::move(*f));
  return true;
}

}  // namespace parimonde::store::stretches

// Reading preference_events rows into kernel events, for every reader of the history.
//
// A row is read in place: its texts are views of the statement's current row, and a
// string is made only for a field of the event. `EventRows` walks a statement and keeps
// the history readers' one rule: a database failure (stepping, or a column of the wrong
// class) wins over content that does not read, and of the content, the first event that
// does not read, in row order, is the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/event.hpp"
#include "store/error.hpp"
#include "store/sqlite.hpp"

namespace parimonde::store::event_rows {

// A query read through here selects first, in this order: id, left_candidate_id,
// right_candidate_id, outcome_json, source, context_snapshot_id, blind, judged_by; its
// own columns follow from this index.
inline constexpr int kEventColumnCount = 8;

// One row's event columns as stored; the views last until the statement moves.
struct Texts {
  std::string_view id;
  std::string_view left;
  std::string_view right;
  std::string_view outcome;
  std::string_view source;
  std::optional<std::string_view> context;
  std::int64_t blind = 0;
  std::optional<std::string_view> judged_by;
};

// The event columns of the current row, from column 0, read into `t` (left partly read
// on a failure).
sqlite::Result<void> read(const sqlite::Statement& s, Texts& t);

// What a borrowed event of a row could not take from the row's texts: a decoded outcome
// (one not in the written form) and the attribution.
struct Decoded {
  std::optional<kernel::Outcome> outcome;
  std::optional<kernel::Attribution> attribution;
};

// The event the texts make, as views of them and of `decoded`; Corrupt when its outcome,
// source or attribution does not read (checked in that order).
Result<kernel::BorrowedEvent> borrowed(const Texts& t, Decoded& decoded);
// The same event, owned.
Result<kernel::PreferenceEvent> event(const Texts& t);

// Steps a statement through its rows. Not copyable; must not outlive the statement.
class EventRows {
 public:
  explicit EventRows(sqlite::Statement& stmt) : stmt_(stmt) {}
  EventRows(const EventRows&) = delete;
  EventRows& operator=(const EventRows&) = delete;

  // Moves to the next row and reads its event columns: true when there is one. A
  // database failure ends the walk and is the answer.
  sqlite::Result<bool> next();
  const Texts& texts() const { return texts_; }
  // The current row's event, or none when it, or an earlier row, did not read; the
  // first such failure is kept for `finish`. Call one of the two at most once per row.
  std::optional<kernel::PreferenceEvent> event();
  // The same as views that last until the walk moves.
  std::optional<kernel::BorrowedEvent> borrowed();
  // Success, or the first row's content failure once every row has been stepped.
  Result<void> finish();

 private:
  sqlite::Statement& stmt_;
  Texts texts_;
  Decoded decoded_;
  std::optional<StoreError> unreadable_;
};

// The event columns of many rows copied as they are, for a reader that steps the rows under
// the store's lock and makes events of them after it: their texts lie back to back in one
// buffer, so a walk of many rows makes a handful of allocations.
class StoredRows {
 public:
  // Reads the current row's event columns, from column 0.
  sqlite::Result<void> add(const sqlite::Statement& s);
  std::size_t size() const { return rows_.size(); }
  // Every row's event in order, or the first row's failure: what a walk of the rows through
  // `EventRows` gives.
  Result<std::vector<kernel::PreferenceEvent>> events() const;

 private:
  struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  struct Row {
    Span id, left, right, outcome, source;
    std::optional<Span> context, judged_by;
    std::int64_t blind = 0;
  };
  Span keep(std::string_view text);
  std::string_view text(Span span) const { return std::string_view(texts_).substr(span.at, span.size); }

  std::string texts_;
  std::vector<Row> rows_;
};

}  // namespace parimonde::store::event_rows

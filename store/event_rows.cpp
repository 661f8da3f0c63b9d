/*
 * Turns stored preference rows into kernel events by two routes that share the same column reading
 * and decoding. EventRows decodes while the statement is being stepped; StoredRows first copies
 * the raw columns and decodes them once the walk is over. In both, the first row that does not
 * decode decides the content failure.
 */
#include "store/event_rows.hpp"

#include <string>
#include <type_traits>
#include <utility>

namespace parimonde::store::event_rows {

sqlite::Result<void> read(const sqlite::Statement& s, Texts& t) {
  t.id = TRY(s.text_view(0));
  t.left = TRY(s.text_view(1));
  t.right = TRY(s.text_view(2));
  t.outcome = TRY(s.text_view(3));
  t.source = TRY(s.text_view(4));
  t.context = TRY(s.optional_text_view(5));
  t.blind = TRY(s.int64(6));
  t.judged_by = TRY(s.optional_text_view(7));
  return {};
}

// The result may point into `decoded` as well as into the texts, so both must outlive it. The
// resets drop what an earlier row left there, which also ends the life of that row's borrowed
// event.
Result<kernel::BorrowedEvent> borrowed(const Texts& t, Decoded& decoded) {
  kernel::BorrowedEvent event;
  decoded.outcome.reset();
  decoded.attribution.reset();
  event.outcome = TRY(kernel::Outcome::parse_borrowed(t.outcome, decoded.outcome));
  event.source = TRY(kernel::parse_source(t.source));
  // The writer stores SQL NULL for the owner, so the text "null" is not an absence: the
  // reader refuses it as it refuses any value that is not an attribution object.
  if (t.judged_by) {
    decoded.attribution = TRY(kernel::Attribution::parse(*t.judged_by));
    event.attribution = &*decoded.attribution;
  }
  event.id = t.id;
  event.left = t.left;
  event.right = t.right;
  event.context = t.context;
  event.blind = t.blind != 0;
  return event;
}

Result<kernel::PreferenceEvent> event(const Texts& t) {
  Decoded decoded;
  // Takes ownership before `decoded` goes out of scope.
  return TRY(borrowed(t, decoded)).owned();
}

sqlite::Result<bool> EventRows::next() {
  if (!TRY(stmt_.step())) return false;
  TRY(read(stmt_, texts_));
  return true;
}

std::optional<kernel::PreferenceEvent> EventRows::event() {
  const std::optional<kernel::BorrowedEvent> read = borrowed();
  if (!read) return std::nullopt;
  return read->owned();
}

std::optional<kernel::BorrowedEvent> EventRows::borrowed() {
  // After one failure no later row is decoded, yet the caller can keep stepping, so a database
  // error further on is still found and wins.
  if (unreadable_) return std::nullopt;
  auto read = event_rows::borrowed(texts_, decoded_);
  if (!read) {
    unreadable_ = std::move(read.error());
    return std::nullopt;
  }
  return *read;
}

Result<void> EventRows::finish() {
  // Moves the kept error out, so call this once, at the end of the walk.
  if (unreadable_) return std::unexpected(std::move(*unreadable_));
  return {};
}

namespace {

// Each text column of a row's texts beside its place in a StoredRows, for either direction.
template <class T, class R, class F>
void each_text(T& texts, R& row, F f) {
  f(texts.id, row.id);
  f(texts.left, row.left);
  f(texts.right, row.right);
  f(texts.outcome, row.outcome);
  f(texts.source, row.source);
  f(texts.context, row.context);
  f(texts.judged_by, row.judged_by);
}

}  // namespace

// Gives offsets, not a view, because a later append may reallocate the buffer. Keeping "ab" and
// then "xyz" in an empty buffer gives {0, 2} and {2, 3}.
StoredRows::Span StoredRows::keep(std::string_view text) {
  const Span span{texts_.size(), text.size()};
  texts_.append(text);
  return span;
}

sqlite::Result<void> StoredRows::add(const sqlite::Statement& s) {
  Texts t;
  TRY(read(s, t));
  Row row;
  each_text(t, row, [&](const auto& text, auto& span) {
    // Required columns are always kept; an optional one that is NULL leaves its span unset, so
    // NULL and empty text stay distinct.
    if constexpr (std::is_same_v<std::decay_t<decltype(text)>, std::string_view>)
      span = keep(text);
    else if (text)
      span = keep(*text);
  });
  row.blind = t.blind;
  rows_.push_back(row);
  return {};
}

Result<std::vector<kernel::PreferenceEvent>> StoredRows::events() const {
  std::vector<kernel::PreferenceEvent> out;
  out.reserve(rows_.size());
  // Rows are decoded in the order they were added, and the first failure returns at once, dropping
  // the events made so far.
  for (const Row& row : rows_) {
    Texts t;
    each_text(t, row, [&](auto& text, const auto& span) {
      if constexpr (std::is_same_v<std::decay_t<decltype(span)>, Span>)
        text = this->text(span);
      else if (span)
        text = this->text(*span);
    });
    t.blind = row.blind;
    out.push_back(TRY(event(t)));
  }
  return out;
}

}  // namespace parimonde::store::event_rows

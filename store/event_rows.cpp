#include "store/event_rows.hpp"

#include <string>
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
  if (unreadable_) return std::nullopt;
  auto read = event_rows::borrowed(texts_, decoded_);
  if (!read) {
    unreadable_ = std::move(read.error());
    return std::nullopt;
  }
  return *read;
}

Result<void> EventRows::finish() {
  if (unreadable_) return std::unexpected(std::move(*unreadable_));
  return {};
}

StoredRows::Span StoredRows::keep(std::string_view text) {
  const Span span{texts_.size(), text.size()};
  texts_.append(text);
  return span;
}

sqlite::Result<void> StoredRows::add(const sqlite::Statement& s) {
  Texts t;
  TRY(read(s, t));
  Row row;
  row.id = keep(t.id);
  row.left = keep(t.left);
  row.right = keep(t.right);
  row.outcome = keep(t.outcome);
  row.source = keep(t.source);
  row.has_context = t.context.has_value();
  if (t.context) row.context = keep(*t.context);
  row.blind = t.blind;
  row.has_judge = t.judged_by.has_value();
  if (t.judged_by) row.judged_by = keep(*t.judged_by);
  rows_.push_back(row);
  return {};
}

Result<std::vector<kernel::PreferenceEvent>> StoredRows::events() const {
  std::vector<kernel::PreferenceEvent> out;
  out.reserve(rows_.size());
  Decoded decoded;
  for (const Row& row : rows_) {
    Texts t;
    t.id = text(row.id);
    t.left = text(row.left);
    t.right = text(row.right);
    t.outcome = text(row.outcome);
    t.source = text(row.source);
    if (row.has_context) t.context = text(row.context);
    t.blind = row.blind;
    if (row.has_judge) t.judged_by = text(row.judged_by);
    out.push_back(TRY(borrowed(t, decoded)).owned());
  }
  return out;
}

}  // namespace parimonde::store::event_rows

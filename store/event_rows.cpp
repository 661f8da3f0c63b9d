#include "store/event_rows.hpp"

#include <string>
#include <utility>

namespace parimonde::store::event_rows {

sqlite::Result<Texts> read(const sqlite::Statement& s) {
  return Texts{TRY(s.text_view(0)), TRY(s.text_view(1)),         TRY(s.text_view(2)),
               TRY(s.text_view(3)), TRY(s.text_view(4)),         TRY(s.optional_text_view(5)),
               TRY(s.int64(6)),     TRY(s.optional_text_view(7))};
}

Result<kernel::PreferenceEvent> event(const Texts& t) {
  kernel::PreferenceEvent event;
  event.outcome = TRY(kernel::Outcome::parse(t.outcome));
  event.source = TRY(kernel::parse_source(t.source));
  // The writer stores SQL NULL for the owner, so the text "null" is not an absence: the
  // reader refuses it as it refuses any value that is not an attribution object.
  if (t.judged_by) event.attribution = TRY(kernel::Attribution::parse(*t.judged_by));
  event.id = kernel::EventId(t.id);
  event.left = kernel::CandidateId(t.left);
  event.right = kernel::CandidateId(t.right);
  if (t.context) event.context = kernel::ContextId(*t.context);
  event.blind = t.blind != 0;
  return event;
}

sqlite::Result<bool> EventRows::next() {
  if (!TRY(stmt_.step())) return false;
  texts_ = TRY(read(stmt_));
  return true;
}

std::optional<kernel::PreferenceEvent> EventRows::event() {
  if (unreadable_) return std::nullopt;
  auto read = event_rows::event(texts_);
  if (!read) {
    unreadable_ = std::move(read.error());
    return std::nullopt;
  }
  return std::move(*read);
}

Result<void> EventRows::finish() {
  if (unreadable_) return std::unexpected(std::move(*unreadable_));
  return {};
}

}  // namespace parimonde::store::event_rows

/*
 * Copies borrowed event texts and attributions into storage the arena owns, so the kept events no
 * longer depend on the buffers they were read from.
 */
#include "store/event_arena.hpp"

#include <cstring>

namespace parimonde::store {

std::string_view EventArena::keep(std::string_view text) {
  if (text.empty()) return {};
  char* copy = static_cast<char*>(texts_.allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

kernel::BorrowedEvent EventArena::keep(const kernel::BorrowedEvent& event) {
  kernel::BorrowedEvent kept = event;
  kept.id = keep(event.id);
  kept.left = keep(event.left);
  kept.right = keep(event.right);
  // The outcome may view a candidate's text too, so it is rebuilt over the copy.
  kept.outcome = kernel::BorrowedOutcome(event.outcome.kind(), keep(event.outcome.candidate()));
  if (event.context) kept.context = keep(*event.context);
  // A deque never moves its elements when it grows at the end, so pointers handed out earlier stay
  // valid.
  if (event.attribution) kept.attribution = &attributions_.emplace_back(*event.attribution);
  return kept;
}

}  // namespace parimonde::store

// EventArena: storage for the texts of many borrowed events read in one walk.
//
// `keep` copies an event's texts (and its attribution, if any), or one text, into the arena
// and gives the event over the copies, which last as long as the arena. Texts are laid back to back
// in a few large blocks, so a walk of thousands of events makes a handful of allocations
// instead of several per event. Not copyable or movable: the kept events point into it.
#pragma once

#include <cstddef>
#include <deque>
#include <memory_resource>
#include <string_view>

#include "kernel/event.hpp"

namespace parimonde::store {

class EventArena {
 public:
  EventArena() = default;
  EventArena(const EventArena&) = delete;
  EventArena& operator=(const EventArena&) = delete;

  kernel::BorrowedEvent keep(const kernel::BorrowedEvent& event);
  std::string_view keep(std::string_view text);

 private:
  static constexpr std::size_t kFirstBlock = 64 * 1024;
  std::pmr::monotonic_buffer_resource texts_{kFirstBlock};
  std::deque<kernel::Attribution> attributions_;
};

}  // namespace parimonde::store

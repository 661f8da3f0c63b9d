// Retired: the events a graph build leaves out.
//
// `retired` holds every retired event whatever the reason; `undone` the events retired by
// an undo (each also stands in `retired`). The build only asks membership of the two.
#pragma once

#include <set>

#include "kernel/ids.hpp"

namespace parimonde::kernel {

struct Retired {
  std::set<EventId> retired;
  std::set<EventId> undone;

  bool is_retired(const EventId& id) const { return retired.contains(id); }
  bool is_undone(const EventId& id) const { return undone.contains(id); }
};

}  // namespace parimonde::kernel

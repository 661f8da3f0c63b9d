// Work shared among threads: `work(slot)` is called once for each slot 0 .. `threads` - 1,
// on the calling thread and on up to `threads` - 1 threads beside it, kept by the process
// (support/kept_threads.hpp); the caller makes the calls of slots no helper has begun once
// its own returns, so the work must not wait for a call of another slot. Work is best taken
// by each call in shares (say, the next index of an atomic counter) until none is left.
// Returns once every call has returned, rethrowing the first exception of any. When the
// system will start no more threads, those there are do the work.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <type_traits>

#include "support/kept_threads.hpp"

namespace parimonde::support {

// The cores this process may run on (its affinity), which under a pinned or shared run can
// be far fewer than the machine has.
inline std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cores > 0) return static_cast<std::size_t>(cores);
  return std::max(1u, std::thread::hardware_concurrency());
}

// Threads for work of `units` shares: no more than `most`, the usable cores or the shares.
inline std::size_t threads_for(std::size_t units, std::size_t most = 8) {
  return std::max<std::size_t>(1, std::min({usable_cores(), most, units}));
}

template <class Work>
void side_by_side(std::size_t threads, Work&& work) {
  if (threads <= 1) {
    work(std::size_t{0});
    return;
  }
  using Called = std::remove_reference_t<Work>;
  share_with_kept_threads(
      threads - 1, [](void* w, std::size_t slot) { (*static_cast<Called*>(w))(slot); },
      const_cast<void*>(static_cast<const void*>(std::addressof(work))));
}

// Calls f(from, to) for every share [from, to) of `share` items below `count`, each share
// taken in turn by the next thread free, with a thread for every `shares_a_thread` shares
// (within `threads_for`).
template <class F>
void in_shares(std::size_t count, std::size_t share, std::size_t shares_a_thread, F&& f) {
  const std::size_t shares = (count + share - 1) / share;
  std::atomic<std::size_t> next{0};
  side_by_side(threads_for(shares / shares_a_thread), [&](std::size_t) {
    for (std::size_t s; (s = next.fetch_add(1)) < shares;)
      f(s * share, std::min(count, (s + 1) * share));
  });
}

// Calls f(from, to) for each of a few parts of the `count` items, about four a thread, on
// at most `threads` threads, each part taken in turn by the next thread free.
template <class F>
void in_parts(std::size_t count, std::size_t threads, F&& f) {
  // On the caller alone one part is the whole.
  if (threads <= 1) {
    if (count != 0) f(std::size_t{0}, count);
    return;
  }
  const std::size_t parts = std::min(count, std::max<std::size_t>(1, threads) * 4);
  std::atomic<std::size_t> next{0};
  side_by_side(std::min(threads, parts), [&](std::size_t) {
    for (std::size_t p; (p = next.fetch_add(1)) < parts;)
      f(count * p / parts, count * (p + 1) / parts);
  });
}

}  // namespace parimonde::support

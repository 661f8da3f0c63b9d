// Threads the process keeps between pieces of work shared out side by side, so that a
// search of a few milliseconds does not spend one of them starting and joining its helpers.
//
// A piece of work of a number of slots is offered to helpers beside the caller: idle kept
// threads take it, and new ones are started for the rest (and kept after, up to a limit).
// Once the caller's own call returns, it makes the calls of the slots no helper has begun
// itself: every slot is called once, and nothing waits on a thread that is slow to wake,
// one that is itself busy in the work of another, or one that a fork left behind. A call
// that throws has the first such exception rethrown to the caller once every call has
// returned.
#pragma once

#include <cstddef>

namespace parimonde::support {

// Calls `call(context, slot)` once for each slot 0 .. helpers, on the calling thread and on
// up to `helpers` kept threads, slots numbered in the order the calls begin; returns once
// every call has returned.
void share_with_kept_threads(std::size_t helpers, void (*call)(void* context, std::size_t slot),
                             void* context);

// Threads kept idle now, and the most ever kept so, for tests.
std::size_t idle_kept_threads();
std::size_t most_idle_kept_threads();

}  // namespace parimonde::support

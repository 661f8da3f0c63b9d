#include "apps/desktop/shell/main_thread.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <glib.h>

namespace parimonde::desktop::shell {
namespace {

// Whether the main loop is running yet or not (a worker may finish during the set-up,
// before the loop starts), work from a worker runs on the main thread, and work handed
// over on the loop's owning thread runs at once.
TEST(OnMainThread, RunsWorkOnTheMainThreadOnly) {
  const std::thread::id main = std::this_thread::get_id();
  for (bool loop_running : {false, true}) {
    SCOPED_TRACE(loop_running ? "inside the loop" : "before the loop");
    if (loop_running) {
      ASSERT_TRUE(g_main_context_acquire(nullptr));
    }

    std::thread::id from_worker;
    bool worker_done = false;
    std::thread worker([&] {
      on_main_thread([&] {
        from_worker = std::this_thread::get_id();
        worker_done = true;
      });
    });
    worker.join();
    for (int turn = 0; turn < 1000 && !worker_done; ++turn)
      g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(worker_done);
    EXPECT_EQ(from_worker, main);

    bool at_once = false;
    on_main_thread([&] { at_once = true; });
    if (loop_running) {
      EXPECT_TRUE(at_once) << "the loop's owner runs its work at once";
    }
    for (int turn = 0; turn < 1000 && !at_once; ++turn) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(at_once);

    if (loop_running) g_main_context_release(nullptr);
  }
}

}  // namespace
}  // namespace parimonde::desktop::shell

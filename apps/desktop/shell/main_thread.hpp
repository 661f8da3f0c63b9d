// Running work on the main thread, where GTK and the web view live.
#pragma once

#include <functional>

namespace parimonde::desktop::shell {

// Runs `work` on the main thread: at once when called by the main loop's owner (inside
// a GTK callback), otherwise queued to the main loop. Safe from any thread.
void on_main_thread(std::function<void()> work);

}  // namespace parimonde::desktop::shell

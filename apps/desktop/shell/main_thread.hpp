// Running work on the main thread, where GTK and the web view live.
#pragma once

#include <functional>

namespace parimonde::desktop::shell {

// Runs `work` on the main thread: at once when called there (the main loop's owner),
// otherwise queued to the main loop. Safe from any thread.
void on_main_thread(std::function<void()> work);

}  // namespace parimonde::desktop::shell

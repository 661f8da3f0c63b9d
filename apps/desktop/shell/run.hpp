// The program's start: registers the embedded page, resolves the folders, creates the
// hidden main window with its web view, runs the set-up step (the window is sized and shown, then
// the workspace is opened or refused), attaches the command router, loads the page and hands the
// main thread to GTK's event loop. The process ends when the window closes; nothing runs at
// shut-down.
#pragma once

namespace parimonde::desktop::shell {

[[noreturn]] void run();

#if PARIMONDE_AUTOMATION
// The test build: with "--automation" among the arguments, WebKitWebDriver may drive the
// window, and the test-only commands are registered.
[[noreturn]] void run_for_tests(int argc, char** argv);
#endif

}  // namespace parimonde::desktop::shell

// The program's start: registers the embedded page, resolves the folders, claims the data
// folder (a second start on the same folder is refused before any window shows: "Parimonde
// is already running with this workspace", status 1), creates the hidden main window with
// its web view, runs the set-up step (the window is sized and shown, then the workspace is
// opened or refused), attaches the command router, loads the page and hands the main
// thread to GTK's event loop. When the window closes (SIGTERM, SIGINT and SIGHUP close it too)
// the store is closed, which folds its log into the workspace file, and the process ends;
// nothing else runs at shut-down.
#pragma once

namespace parimonde::desktop::shell {

[[noreturn]] void run();

#if PARIMONDE_AUTOMATION
// The test build: with "--automation" among the arguments, WebKitWebDriver may drive the
// window, and the test-only commands are registered.
[[noreturn]] void run_for_tests(int argc, char** argv);
#endif

}  // namespace parimonde::desktop::shell

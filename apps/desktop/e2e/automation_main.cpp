// The test build of the program: the same window, which WebKitWebDriver may drive when
// started with "--automation", and the test-only commands.
#include "apps/desktop/shell/run.hpp"

int main(int argc, char** argv) { parimonde::desktop::shell::run_for_tests(argc, argv); }

// Parimonde takes no command-line arguments and has one mode.
#include "apps/desktop/shell/run.hpp"

int main() { parimonde::desktop::shell::run(); }

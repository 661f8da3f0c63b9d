// A wire that never leaves the machine: every request answers NoAnswer at once. The test
// build of the program uses it in place of the one `Internet`, so that driving the window
// never reaches a server outside.
#pragma once

#include <memory>

#include "apps/desktop/updating/wire.hpp"

namespace parimonde::desktop::updating {

std::shared_ptr<Wire> offline_wire();

}  // namespace parimonde::desktop::updating

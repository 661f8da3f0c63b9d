// Files dragged onto the window from outside reach the page as the event "drag_drop"
// {"type": "enter" | "drop" | "leave", "paths": [...]} instead of being opened by the web
// view; a dropped file or folder may be loaded through the file channel from then on.
// Drags that start inside the page are left to the page.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/core/asset_scope.hpp"

namespace parimonde::desktop::shell {

class Bridge;

// The "drop" payload for the dropped `uris`, keeping the local files in the order given;
// each one that exists is admitted to `scope` (a folder with what lies directly inside).
std::string take_drop(const std::vector<std::string>& uris, AssetScope& scope);

// `bridge` must outlive its web view.
void deliver_drops(Bridge& bridge);

}  // namespace parimonde::desktop::shell

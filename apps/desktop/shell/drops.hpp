// Files dragged onto the window from outside reach the page as the event "drag_drop"
// {"type": "enter" | "drop" | "leave", "paths": [...]} instead of being opened by the web
// view; a dropped file or folder may be loaded through the file channel from then on.
// Drags that start inside the page are left to the page.
#pragma once

namespace parimonde::desktop::shell {

class Bridge;

// `bridge` must outlive its web view.
void deliver_drops(Bridge& bridge);

}  // namespace parimonde::desktop::shell

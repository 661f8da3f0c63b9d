// The one web view and its context: the page's scheme, the file channel, the bridge
// script, no navigation away from the page and no new windows. Website data (the page's
// local storage) is kept under the application's data and cache folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "apps/desktop/core/asset_scope.hpp"
#include "apps/desktop/core/folders.hpp"

namespace parimonde::desktop::shell {

struct WebViewOptions {
  const Folders* folders = nullptr;
  const AssetScope* scope = nullptr;      // must outlive the view
  std::string asset_origin;               // the file channel's HTTP origin, or empty
  bool controlled_by_automation = false;  // test builds only
};

// A new web view (floating reference, for packing into the window).
WebKitWebView* create_web_view(const WebViewOptions& options);

// Whether the view may go to `uri`: only the page's own addresses.
bool is_page_address(const char* uri);

// Whether the machine's graphics devices folder holds a render node, the way a GPU draws
// for the web view.
bool has_render_node(const std::filesystem::path& devices = "/dev/dri");

// Without one, the web view's GPU painting runs on GL emulated in software, which builds
// its shaders the first time each kind of drawing is met and so stops the page's frames
// for a few hundred milliseconds at a time after the window opens: it paints on the
// processor instead, unless the environment already chose. Called first, while the
// process has one thread.
void paint_on_the_processor_without_a_gpu();

}  // namespace parimonde::desktop::shell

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

}  // namespace parimonde::desktop::shell

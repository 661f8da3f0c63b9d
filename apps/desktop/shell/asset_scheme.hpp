// The file channel under its own scheme: "asset://localhost/<encoded path>" (asset_url.hpp)
// answers a local file as file_answer.hpp describes.
#pragma once

#include <webkit2/webkit2.h>

#include "apps/desktop/core/asset_scope.hpp"

namespace parimonde::desktop::shell {

// `scope` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetScope& scope);

}  // namespace parimonde::desktop::shell

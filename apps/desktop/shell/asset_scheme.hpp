// The file channel: "asset://localhost/<encoded path>" (asset_url.hpp) answers a local
// file when the access rule allows it. The file is opened first and the rule is tested on
// the path the open descriptor really names, so a link swapped in between cannot lead
// elsewhere. Byte ranges are answered with 206 (several ranges as one multipart answer);
// a refused path answers 403, a missing or unreadable one 404, a range past the end 416.
#pragma once

#include <webkit2/webkit2.h>

#include "apps/desktop/core/asset_scope.hpp"

namespace parimonde::desktop::shell {

// `scope` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetScope& scope);

}  // namespace parimonde::desktop::shell

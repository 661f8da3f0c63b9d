// The file channel: "asset://localhost/<encoded path>" (asset_url.hpp) answers a local
// file when the access rule allows it. The file is opened first and the rule is tested on
// the path the open descriptor really names, so a link swapped in between cannot lead
// elsewhere; only regular files are served. Byte ranges are answered with 206 (several
// ranges as one multipart answer); a refused path answers 403, a missing or unreadable
// one (or one that is not a regular file) 404, a range past the end 416.
#pragma once

#include <filesystem>
#include <optional>

#include <webkit2/webkit2.h>

#include "apps/desktop/core/asset_scope.hpp"

namespace parimonde::desktop::shell {

// `scope` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetScope& scope);

// The path an open descriptor names, every link resolved, or none when the file is no
// longer linked anywhere (removed, or replaced by a rename, since it was opened).
std::optional<std::filesystem::path> opened_path(int fd);

}  // namespace parimonde::desktop::shell

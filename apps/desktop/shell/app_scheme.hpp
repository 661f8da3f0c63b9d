// The page's own scheme: "parimonde://localhost/<path>" answers the embedded file at that
// path ("/" is the page, "/index.html"), with its media type, and every HTML answer
// carries the page's content-security policy. A path the page does not have answers 404.
// Under "/held/" it answers a piece of evidence a host sent, too large for a data address,
// streamed from memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace parimonde::desktop::shell {

inline constexpr std::string_view kAppOrigin = "parimonde://localhost";
inline constexpr std::string_view kPageUrl = "parimonde://localhost/index.html";

// The media type an embedded file is served with, by its extension.
std::string_view page_media_type(std::string_view path);

// `policy` is the content-security policy of every HTML answer.
void register_app_scheme(WebKitWebContext* context, std::string policy);

// One held piece: its bytes and its media type.
struct HeldBytes {
  std::shared_ptr<const std::string> bytes;
  std::string type;
};
// Where "/held/<key>" is answered from, once the joining state exists; until then, and
// for a key it does not know, the path answers 404. Main thread.
using HeldSource = std::function<std::optional<HeldBytes>(std::string_view key)>;
void serve_held_from(HeldSource source);

}  // namespace parimonde::desktop::shell

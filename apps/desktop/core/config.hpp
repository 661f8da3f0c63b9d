// The fixed description of the application: its identity, its one window and the page's
// content-security policy. Compiled in; nothing here is read from disk. Only the file
// channel's HTTP origin, which names a port the system picks, is known at run time.
#pragma once

#include <string>
#include <string_view>

#include <fmt/core.h>

namespace parimonde::desktop::config {

inline constexpr std::string_view kProductName = "Parimonde";
inline constexpr std::string_view kVersion = "1.0.3";
// The last component of the data, configuration and cache folders.
inline constexpr std::string_view kIdentifier = "com.parimonde.desktop";

// The one window, created hidden; the set-up sizes it to the monitor, then shows it.
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Parimonde";
inline constexpr double kWindowWidth = 1920;
inline constexpr double kWindowHeight = 1200;
inline constexpr double kWindowMinWidth = 1200;
inline constexpr double kWindowMinHeight = 720;
// The page the window opens, served from the embedded files.
inline constexpr std::string_view kPagePath = "/index.html";

// URL schemes: the page itself is served under kAppScheme, local files under
// kAssetScheme (the file channel) and, for the media players, which cannot read that
// scheme, under the channel's HTTP origin on the loopback address.
inline constexpr std::string_view kAppScheme = "parimonde";
inline constexpr std::string_view kAssetScheme = "asset";

// The header value every HTML answer carries: the page may fetch only from itself and
// the two channels, show media only from itself, the file channel and data addresses,
// run only its own script and styles, and embed nothing. `asset_origin` is the file
// channel's HTTP origin ("http://127.0.0.1:PORT"), or empty when it has none.
inline std::string content_security_policy(std::string_view asset_origin) {
  const std::string http = asset_origin.empty() ? "" : " " + std::string(asset_origin);
  return fmt::format(
      "base-uri 'self'; "
      "connect-src 'self' ipc: http://ipc.localhost asset:{0}; "
      "default-src 'self'; "
      "font-src 'self'; "
      "form-action 'none'; "
      "frame-src 'none'; "
      "img-src 'self' data: asset:{0}; "
      "media-src 'self' asset:{0} data:; "
      "object-src 'none'; "
      "script-src 'self'; "
      "style-src 'self'; "
      "worker-src 'none'",
      http);
}

}  // namespace parimonde::desktop::config

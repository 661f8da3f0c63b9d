// The address under which the page loads a local file: "asset://localhost/" followed by
// the absolute path with every byte outside the unreserved set percent-encoded (so "/"
// is %2F), the form the page's bridge builds with encodeURIComponent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parimonde::desktop::shell {

std::string asset_url(std::string_view path);

// The encoded form of a path, as it follows the prefix of an address of the file channel
// (on either of its roads), and back: none for a bad escape, a path that is not absolute
// or a NUL byte. A query or fragment is not part of the path.
std::string encoded_path(std::string_view path);
std::optional<std::string> decoded_path(std::string_view encoded);

// The path named by an asset address, or none when the address is not one (another
// scheme or host, a bad escape, a path that is not absolute, a NUL byte). A query or
// fragment is not part of the path.
std::optional<std::string> asset_path(std::string_view url);

}  // namespace parimonde::desktop::shell

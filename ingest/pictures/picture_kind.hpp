// The kind of a picture file from its first bytes: "gif", "png", "jpeg", "webp" or "bmp",
// or nothing for anything else. The kind is also the extension a picture is stored under,
// so it always comes from the bytes, never from a name the document gives.
#pragma once

#include <optional>
#include <string_view>

namespace parimonde::ingest {

std::optional<std::string_view> kind_of(std::string_view bytes);

}  // namespace parimonde::ingest

// The encoding an HTML page declares for itself, found as browsers find it: a byte-order
// mark first, then a <meta charset> or an http-equiv content type within the first 1024
// bytes, then the legacy fallback (UTF-8 where it is valid, windows-1252 elsewhere).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

// The encoding named by the first <meta> of the page's first 1024 bytes that declares one
// (canonical names as encoding_for_label gives them; UTF-16 read as UTF-8, as browsers
// do); nothing when none does or the label is unknown.
std::optional<std::string_view> declared_html_encoding(std::string_view bytes);

// The page's bytes as text: by its byte-order mark, else by its declared encoding, else
// by decode_text's fallback. Sequences the encoding does not define become U+FFFD.
std::string decode_html(std::string_view bytes);

}  // namespace parimonde::ingest

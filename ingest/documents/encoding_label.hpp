// Character-encoding labels as web content and XML declarations write them, resolved to
// the encoding they name: "latin1" and "ISO-8859-1" both name windows-1252, "utf8" names
// UTF-8. The table is the web's one, so an XML part is judged by the same names browsers use.
#pragma once

#include <optional>
#include <string_view>

namespace parimonde::ingest {

// The encoding's canonical name ("UTF-8", "windows-1252", "UTF-16LE", ...) for a label,
// compared without ASCII case and with ASCII white space around it ignored; nothing for a
// label the table does not know.
std::optional<std::string_view> encoding_for_label(std::string_view label);

inline constexpr std::string_view kUtf8 = "UTF-8";

}  // namespace parimonde::ingest

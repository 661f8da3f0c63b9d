// The six kinds of file, decided by the extension of the name and nothing else.
//
// A kind is written in JSON as its upper-case name ("IMAGE"); reading accepts exactly the
// six names, byte for byte, and refuses anything else with the unknown-variant sentence
// that lists them in declaration order. The declaration order is the ordinal (0 to 5) and
// matches store::model::MediaKind, whose variant of the same name a kind stands for.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "store/model/codec.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::ingest {

enum class FileKind : std::uint8_t { Image, Audio, Video, Text, Document, Other };

// The kind of the file `path` names, from the ASCII-lower-cased extension of its last
// component. Never touches the file system: a folder named "holiday.jpg" is Image.
FileKind kind_of(const std::filesystem::path& path);

// The capitalised variant name: "Image", "Audio", ..., "Other".
std::string_view debug_name(FileKind kind);

// "IMAGE", "AUDIO", "VIDEO", "TEXT", "DOCUMENT", "OTHER".
std::string_view json_name(FileKind kind);
support::json::Result<FileKind> read_file_kind(const support::json::Value& v);
void write(support::json::Writer& w, FileKind kind);

}  // namespace parimonde::ingest

template <>
struct parimonde::store::model::TokenNames<parimonde::ingest::FileKind> {
  static constexpr std::array<std::string_view, 6> names{"IMAGE", "AUDIO",    "VIDEO",
                                                         "TEXT",  "DOCUMENT", "OTHER"};
};

// Reading a picture file by the text recogniser, under the confidence gate
// (ingest/pictures/confidence_gate.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

// The largest picture file read (128 MiB), checked before anything is read.
inline constexpr std::uint64_t kPictureCap = 134'217'728;
// The file read whole under kPictureCap, recognised as page 1 by the engine (asked for only
// once the file has been read), gated, and every region given the picture's size from its
// header when that can be read.
Opened read_picture_file(const std::filesystem::path& path, const EngineSource& engine);

}  // namespace parimonde::ingest

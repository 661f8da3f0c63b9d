// Reading a picture file by the text recogniser, and the confidence gate that every
// recognised reading passes: a reading the recogniser was less than 88% sure of is refused
// whole, since a misread figure looks exactly like a right one.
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
inline constexpr float kConfidenceGate = 0.88f;

// The mean of the regions' confidences, each weighted by its piece's byte length (at least
// 1); none when no region has a confidence.
std::optional<float> weighted_confidence(const std::vector<Region>& regions);

// "{what} came out too unclear to trust: ..." when the weighted confidence is below the
// gate; none otherwise. `what` is "this picture" for a picture file.
std::optional<std::string> unclear_refusal(const std::vector<Region>& regions,
                                           std::string_view what);

// The engine, asked for only once the file has been read.
using EngineSource = std::function<std::expected<const Recognise*, std::string>()>;

// The file read whole under kPictureCap, recognised as page 1, gated, and every region given
// the picture's size from its header when that can be read.
Opened read_picture_file(const std::filesystem::path& path, const EngineSource& engine);

}  // namespace parimonde::ingest

// The confidence gate that every recognised reading passes: a reading the recogniser was
// less than 88% sure of is refused whole, since a misread figure looks exactly like a right
// one. A picture file is gated as "this picture", a scanned PDF page by its number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

inline constexpr float kConfidenceGate = 0.88f;

// The mean of the regions' confidences, each weighted by its piece's byte length (at least
// 1); none when no region has a confidence.
std::optional<float> weighted_confidence(const std::vector<Region>& regions);

// "{what} came out too unclear to trust: ..." when the weighted confidence is below the
// gate; none otherwise.
std::optional<std::string> unclear_refusal(const std::vector<Region>& regions,
                                           std::string_view what);

}  // namespace parimonde::ingest

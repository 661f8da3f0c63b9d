/*
 * Averages the recogniser's confidences by text length and words the refusal when the result is
 * under the gate, so a long doubtful line counts for more than a short one.
 */
#include "ingest/pictures/confidence_gate.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace parimonde::ingest {

std::optional<float> weighted_confidence(const std::vector<Region>& regions) {
  double weight = 0, sum = 0;
  for (const auto& r : regions) {
    if (!r.confidence) continue;
    const double w =
        static_cast<double>(std::max<std::uint64_t>(r.end - std::min(r.start, r.end), 1));
    weight += w;
    sum += w * *r.confidence;
  }
  // No weight means no region had a confidence; this also avoids dividing by zero.
  if (!(weight > 0)) return std::nullopt;
  return static_cast<float>(sum / weight);
}

std::optional<std::string> unclear_refusal(const std::vector<Region>& regions,
                                           std::string_view what) {
  const auto mean = weighted_confidence(regions);
  // For example, 8 bytes at 0.95 and 2 at 0.55 average 0.87, which is refused.
  if (!mean || !(*mean < kConfidenceGate)) return std::nullopt;
  return fmt::format(
      "{} came out too unclear to trust: the reader was {:.0f}% sure of it and will not report "
      "below {:.0f}%. A misread price looks exactly like a price, so nothing has been taken "
      "from it.",
      what, *mean * 100.0f, kConfidenceGate * 100.0f);
}

}  // namespace parimonde::ingest

#include "ingest/pictures/recognition_ranges.hpp"

#include "support/sha256.hpp"

namespace parimonde::ingest {

std::span<const onnx::Range> recognition_ranges(std::string_view model) {
  const std::string digest =
      support::sha256_hex({reinterpret_cast<const unsigned char*>(model.data()), model.size()});
  if (digest != kRecognitionRanges.sha256) return {};
  return kRecognitionRanges.ranges;
}

}  // namespace parimonde::ingest

// The ranges the installed detection model runs in 8 bits with, measured once by
// bench/ocr_ranges --detection over its own pages and kept with the source. Like
// recognition's, they belong to one model: any other detection model is loaded with floats.
#pragma once

#include <span>
#include <string_view>

#include "ingest/pictures/recognition_ranges.hpp"

namespace parimonde::ingest {

extern const RecognitionRanges kDetectionRanges;

// The ranges for a model file's bytes: none unless it is the model they were measured on.
std::span<const onnx::Range> detection_ranges(std::string_view model);

}  // namespace parimonde::ingest

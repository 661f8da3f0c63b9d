// The ranges the installed recognition model runs in 8 bits with, measured once by
// bench/ocr_ranges over pages of its own and kept with the source. They belong to one model:
// any other recognition model is loaded with its floats.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "ingest/pictures/model_rewrite.hpp"

namespace parimonde::ingest {

struct RecognitionRanges {
  std::string_view sha256;  // of the model file they were measured on
  std::vector<onnx::Range> ranges;
};

extern const RecognitionRanges kRecognitionRanges;

// The ranges for a model file's bytes: none unless it is the model they were measured on.
std::span<const onnx::Range> recognition_ranges(std::string_view model);
// The same for the file's SHA-256 (64 lower-case hexadecimal characters), for either table.
std::span<const onnx::Range> ranges_for(const RecognitionRanges& table, std::string_view digest);

}  // namespace parimonde::ingest

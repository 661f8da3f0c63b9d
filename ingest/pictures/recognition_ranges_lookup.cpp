/*
 * Finds the 8-bit ranges measured for a model by hashing its bytes and comparing the digest with
 * the one recorded in the table; any other model gets an empty span.
 */
#include "ingest/pictures/detection_ranges.hpp"
#include "ingest/pictures/recognition_ranges.hpp"
#include "support/sha256.hpp"

namespace parimonde::ingest {
namespace {

std::span<const onnx::Range> measured_on(std::string_view model, const RecognitionRanges& table) {
  return ranges_for(
      table,
      support::sha256_hex({reinterpret_cast<const unsigned char*>(model.data()), model.size()}));
}

}  // namespace

std::span<const onnx::Range> ranges_for(const RecognitionRanges& table, std::string_view digest) {
  if (digest != table.sha256) return {};
  // The span views the table's own vector, so the table must outlive it.
  return table.ranges;
}

std::span<const onnx::Range> recognition_ranges(std::string_view model) {
  return measured_on(model, kRecognitionRanges);
}

std::span<const onnx::Range> detection_ranges(std::string_view model) {
  return measured_on(model, kDetectionRanges);
}

}  // namespace parimonde::ingest

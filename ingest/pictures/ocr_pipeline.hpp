// The OCR pipeline over the PP-OCR mobile models: the detection model marks where text
// lies, each marked line is cut out (straightened), scaled to the recognition model's
// height and read character by character against the character list. Built once from the
// three files; predict may run on several threads at once. Not copyable.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/pictures/onnx_runtime.hpp"
#include "ingest/pictures/paragraphs.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/text_boxes.hpp"
#include "support/result.hpp"

namespace parimonde::ingest {

// The recognition model's input for one line: 1 × 3 × 48 × width values.
struct LineInput {
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};

// One piece of text the pipeline found, in pixels of the picture it was given.
struct TextRegion {
  Polygon polygon;
  std::optional<std::string> text;
  std::optional<float> confidence;  // 0 to 1
};

// Moments of the engine's work, for measuring where its wall time goes (bench/bench_ocr's
// timeline): the loading's steps, then each picture's detection let in, detected and lines
// read, each told on the thread doing it. The watcher must be cheap and thread-safe; none
// by default.
using MomentWatcher = void (*)(std::string_view moment);
void watch_moments(MomentWatcher watcher);

// Where the first of the highest values lies, as std::max_element finds it (0 when empty).
// Exposed for tests.
std::size_t first_highest(std::span<const float> values);

class OcrPipeline {
 public:
  // The error is a message that can be printed after "could not start from {folder}: ".
  // Each model runs in 8 bits when it is the one the shipped ranges were measured on,
  // unless `floats_only` (for measuring what the 8-bit form changes). The rewritten models
  // are kept in `cache`, when given (ingest/pictures/model_cache.hpp).
  static support::Result<OcrPipeline, std::string> build(
      const std::filesystem::path& detection, const std::filesystem::path& recognition,
      const std::filesystem::path& characters,
      const std::optional<std::filesystem::path>& cache = std::nullopt, bool floats_only = false);

  OcrPipeline(OcrPipeline&&) noexcept;
  OcrPipeline& operator=(OcrPipeline&&) = delete;
  OcrPipeline(const OcrPipeline&) = delete;
  OcrPipeline& operator=(const OcrPipeline&) = delete;
  ~OcrPipeline();

  // A picture on its way to predict (being decoded, say), counted while this lives. The
  // first to see that the pictures on their way will be detected side by side loads the
  // session that needs, while the others are decoded.
  class Coming {
   public:
    Coming(const Coming&) = delete;
    Coming& operator=(const Coming&) = delete;
    ~Coming();

   private:
    friend class OcrPipeline;
    explicit Coming(const OcrPipeline& pipeline);
    std::atomic<int>* count_;
  };
  Coming coming() const;

  // One result list per picture, in reading order (top to bottom). Lines read with less
  // than even odds are left out.
  support::Result<std::vector<std::vector<TextRegion>>, std::string> predict(
      const std::vector<const RgbPicture*>& pictures) const;

  // What the recognition model is given for each line found in `picture`, in reading
  // order: the sample input its 8-bit ranges are measured on.
  support::Result<std::vector<LineInput>, std::string> line_inputs(const RgbPicture& picture) const;
  // What the detection model is given for `picture` (1 × 3 × height × width, scaled and
  // normalised): the sample input its 8-bit ranges are measured on.
  static LineInput detection_input(const RgbPicture& picture);

 private:
  struct Models;
  explicit OcrPipeline(std::unique_ptr<Models> models);
  support::Result<std::vector<Box>, std::string> detect(const RgbPicture& picture) const;
  support::Result<std::vector<TextRegion>, std::string> read(const RgbPicture& picture) const;
  std::unique_ptr<Models> models_;
};

}  // namespace parimonde::ingest

// The text recogniser: the one OCR engine of the process, built from the models folder on
// first use and shared by every reading thread. A picture's bytes become lines of text,
// each with the recogniser's confidence and the rectangle where it was read, joined into
// paragraphs. Small pictures are enlarged first (ingest/pictures/upscale.hpp) and the rectangles
// are given back in pixels of the picture as it was handed in.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "ingest/opened.hpp"
#include "ingest/pictures/paragraphs.hpp"

namespace parimonde::ingest {

class OcrPipeline;
struct TextRegion;

class Paddle final : public Recognise {
 public:
  // Builds an engine from weights(): the missing-files sentence when any of the three
  // files is absent, the could-not-start sentence when the pipeline cannot be built. Both
  // are ready to show a person.
  static support::Result<Paddle, std::string> build();
  // The process's engine: the first call builds it, every later call answers the same
  // engine or a copy of the same sentence. Never rebuilt; several threads may ask at once.
  static support::Result<const Paddle*, std::string> shared();

  Paddle(Paddle&&) noexcept;
  Paddle& operator=(Paddle&&) = delete;
  Paddle(const Paddle&) = delete;
  Paddle& operator=(const Paddle&) = delete;
  ~Paddle() override;

  // None when the picture cannot be decoded or the pipeline fails; "\n" and no regions
  // when nothing legible was found. Every region carries `page`.
  std::optional<Recognised> read_page(std::string_view picture, std::uint64_t page) const override;

 private:
  explicit Paddle(std::unique_ptr<OcrPipeline> pipeline);
  std::unique_ptr<OcrPipeline> pipeline_;
};

// Paddle::shared as an EngineSource for the readers.
support::Result<const Recognise*, std::string> shared_recogniser();

// The sentence for missing model files in `folder`.
std::string missing_models_sentence(const std::filesystem::path& folder,
                                    const std::vector<std::string_view>& missing);

// What read_page does with the pipeline's regions for a picture enlarged by `factor`: the
// kept lines (a text not blank after trimming, and a confidence), their paragraphs, the
// text and one Region per line. Exposed for tests.
Recognised assemble(const std::vector<TextRegion>& found, float factor, std::uint64_t page);

}  // namespace parimonde::ingest

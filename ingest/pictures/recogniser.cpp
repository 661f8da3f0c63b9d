/*
 * Reads the text out of one picture. The engine is built at the first request and kept for the
 * process, and so is the error sentence if building failed. read_page decodes the bytes, enlarges
 * the picture when upscale_for asks for it and runs the pipeline. assemble then makes one string
 * of the regions found, with offsets pointing into it, and divides the rectangles by the factor
 * the picture was enlarged by.
 */
#include "ingest/pictures/recogniser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ingest/path_names.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/resample.hpp"
#include "ingest/pictures/upscale.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {
namespace {

bool blank(std::string_view text) { return support::trim_white(text).empty(); }

}  // namespace

std::string missing_models_sentence(const std::filesystem::path& folder,
                                    const std::vector<std::string_view>& missing) {
  const bool one = missing.size() == 1;
  std::string names;
  // The separator is left out while `names` is still empty, so a and b come out as "a, b".
  for (auto n : missing) names += (names.empty() ? "" : ", ") + std::string(n);
  return fmt::format(
      "character recognition is part of this installation and {} of its files {} missing from "
      "{} ({}). Installing Parimonde again will replace {}. Documents that carry their own text "
      "are unaffected.",
      missing.size(), one ? "is" : "are", support::lossy_text(folder), names, one ? "it" : "them");
}

Paddle::Paddle(std::unique_ptr<OcrPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
// Defaulted here, where OcrPipeline is complete: the header only declares it, and a unique_ptr
// cannot destroy an incomplete type.
Paddle::Paddle(Paddle&&) noexcept = default;
Paddle::~Paddle() = default;

support::Result<Paddle, std::string> Paddle::build() {
  const std::filesystem::path folder = weights();
  const auto missing = absent(folder);
  if (!missing.empty()) return std::unexpected(missing_models_sentence(folder, missing));
  auto pipeline = OcrPipeline::build(folder / kDetectionModel, folder / kRecognitionModel,
                                     folder / kCharacterList, model_cache());
  if (!pipeline)
    return std::unexpected(fmt::format(
        "character recognition could not start from {}: {}. If this persists, installing "
        "Parimonde again will replace the models. Documents that carry their own text are "
        "unaffected.",
        support::lossy_text(folder), pipeline.error()));
  return Paddle(std::make_unique<OcrPipeline>(std::move(*pipeline)));
}

support::Result<const Paddle*, std::string> Paddle::shared() {
  // A local static is initialised once even when threads arrive together; the others wait. A
  // failure is kept too, so putting missing files back changes nothing until the process restarts.
  static const support::Result<Paddle, std::string> engine = build();
  if (!engine) return std::unexpected(engine.error());
  return &*engine;
}

support::Result<const Recognise*, std::string> shared_recogniser() {
  auto engine = Paddle::shared();
  if (!engine) return std::unexpected(std::move(engine.error()));
  return *engine;
}

Recognised assemble(const std::vector<TextRegion>& found, float factor, std::uint64_t page) {
  std::vector<const TextRegion*> kept;
  // Grows in step with `kept`, so that ends[i] speaks of the line kept[i].
  std::vector<Polygon> polygons;
  for (const auto& r : found) {
    if (!r.text || !r.confidence || blank(*r.text)) continue;
    kept.push_back(&r);
    polygons.push_back(r.polygon);
  }
  const std::vector<bool> ends = paragraph_ends(polygons);

  Recognised out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.text += ends[i - 1] ? "\n\n" : "\n";
    Region region;
    region.confidence = *kept[i]->confidence;
    // Taken after the separator is added, so the offsets cover the line's bytes alone: "Hello" and
    // "World" in separate paragraphs give 0 to 5 and 7 to 12.
    region.start = out.text.size();
    out.text += *kept[i]->text;
    region.end = out.text.size();
    region.page = page;
    float lo_x = std::numeric_limits<float>::infinity(), lo_y = lo_x;
    float hi_x = -lo_x, hi_y = -lo_x;
    bool any = false;
    for (const auto& p : kept[i]->polygon) {
      any = true;
      if (!std::isnan(p.x)) lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
      if (!std::isnan(p.y)) lo_y = std::min(lo_y, p.y), hi_y = std::max(hi_y, p.y);
    }
    // Left, top, width and height: with factor 2, x from 40 to 100 becomes left 20 and width 30.
    // An empty polygon has no bounds to give.
    if (any)
      region.rect = std::array<float, 4>{lo_x / factor, lo_y / factor, (hi_x - lo_x) / factor,
                                         (hi_y - lo_y) / factor};
    out.regions.push_back(region);
  }
  out.text += '\n';
  return out;
}

std::optional<Recognised> Paddle::read_page(std::string_view picture, std::uint64_t page) const {
  const auto coming = pipeline_->coming();
  auto decoded = decode_rgb(picture);
  if (!decoded) return std::nullopt;
  const Upscale up = upscale_for(decoded->width, decoded->height);
  RgbPicture scaled;
  const RgbPicture* given = &*decoded;
  if (up.factor > 1.0f) {
    scaled = lanczos3(*decoded, up.width, up.height);
    // Frees the small original before the pipeline runs. `given` still points at it, so the next
    // line must redirect it before anything reads it.
    decoded.reset();
    given = &scaled;
  }
  auto results = pipeline_->predict({given});
  if (!results) return std::nullopt;
  std::vector<TextRegion> all;
  // Flattened in the pipeline's order, which assemble keeps for the text.
  for (auto& r : *results) std::ranges::move(r, std::back_inserter(all));
  return assemble(all, up.factor, page);
}

}  // namespace parimonde::ingest

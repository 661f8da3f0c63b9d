// Measures the ranges the recognition and detection models' 8-bit forms are built with, and
// writes them as ingest/pictures/recognition_ranges.cpp and detection_ranges.cpp. The sample
// is pages of its own, never the benchmark's: other sentences, in six typefaces other than
// the benchmark's, at eight sizes, in black and in grey, each page scaled as detection
// scales it, and its lines cut by the recogniser's own detection (in floats). A range spans
// each tensor's values over every input but the rarest at either end.
//   ocr_ranges OUTPUT.cpp               (the models: PARIMONDE_MODELS, else the installed folder)
//   ocr_ranges --detection OUTPUT.cpp
//   ocr_ranges --check   the boxes found, and words and characters right, on those pages:
//                        floats and 8 bits
//   ocr_ranges --time [N]  the 8-bit recognition model's time a line on one thread over the
//                          first N pages' lines (default 6), best and median of five rounds
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/pictures/head_rewrite.hpp"
#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/onnx_runtime.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/recognition_ranges.hpp"
#include "ingest/tests/rendered_text.hpp"
#include "ocr_accuracy.hpp"
#include "support/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace parimonde;

const char* const kSentences[] = {
    "Minutes of the meeting held on 14 March, chaired by the treasurer.",
    "The committee approved a budget of 48,730 for the coming year (up 6%).",
    "Quarterly figures: revenue 2.91 million; costs 2.47 million; margin 15.1%.",
    "Please return the signed form before Friday, 9 May, to room B-207.",
    "Delivery note No. 55-0192: twelve boxes, three pallets, one crate.",
    "WARNING: do not open the cover while the unit is connected to mains power.",
    "Her thesis compares river flows at Kelso, Ware and Upton between 1961 and 2019.",
    "Item   Qty   Price   Total",
    "Widget A   4   12.50   50.00",
    "See chapter 7, section 3.4, and the notes on pages 212-219 for details.",
    "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.",
    "e-mail: office@example.org   phone: +44 20 7946 0958   ref. #A/77",
    "Temperatures ranged from -4 C at night to 17 C by the afternoon.",
    "Invoice total due within 30 days; a fee of 2% applies to late payment.",
    "Aims, methods, results and conclusions are summarised overleaf.",
    "Version 3.2.1 fixes the import of files larger than 4 GB.",
};

const char* const kFaces[] = {"DejaVu Serif", "DejaVu Sans Mono", "Nimbus Roman",
                              "Nimbus Sans",  "URW Bookman",      "C059"};
const double kSizes[] = {10, 12, 13, 16, 19, 22, 26, 32};

struct Page {
  std::string png, text;  // the picture, and the lines drawn on it
};

Page page(const char* face, double size, double ink, std::size_t first) {
  const int width = 1100, height = 900;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, ink, ink, ink);
  cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  Page out;
  double y = 30 + size;
  for (std::size_t i = first; y < height - size; ++i, y += size * 1.8) {
    cairo_move_to(cr, 25 + static_cast<double>(i % 3) * 10, y);
    cairo_show_text(cr, kSentences[i % std::size(kSentences)]);
    out.text += std::string(kSentences[i % std::size(kSentences)]) + "\n";
  }
  cairo_destroy(cr);
  out.png = ingest::testing::png_bytes(surface);
  cairo_surface_destroy(surface);
  return out;
}

// Every sample page, in order.
template <class Take>
bool each_page(const Take& take) {
  for (std::size_t f = 0; f < std::size(kFaces); ++f)
    for (std::size_t s = 0; s < std::size(kSizes); ++s) {
      const double ink = (f + s) % 3 == 2 ? 0.35 : 0.0;
      const Page p = page(kFaces[f], kSizes[s], ink, f * 5 + s);
      const auto picture = ingest::decode_rgb(p.png);
      if (!picture || !take(*picture, p.text)) return false;
    }
  return true;
}

std::optional<ingest::OcrPipeline> pipeline_in(const fs::path& folder, bool floats) {
  auto pipeline = ingest::OcrPipeline::build(folder / ingest::kDetectionModel,
                                             folder / ingest::kRecognitionModel,
                                             folder / ingest::kCharacterList, std::nullopt,
                                             floats);
  if (!pipeline) {
    fmt::print(stderr, "{}\n", pipeline.error());
    return std::nullopt;
  }
  return std::move(*pipeline);
}

// The words and characters right on the sample pages, read with floats and in 8 bits.
int check(const fs::path& folder) {
  for (const bool floats : {true, false}) {
    auto pipeline = pipeline_in(folder, floats);
    if (!pipeline) return 1;
    double words = 0, characters = 0;
    std::size_t pages = 0, boxes = 0, kept = 0;
    const bool ok = each_page([&](const ingest::RgbPicture& picture, const std::string& drawn) {
      auto found = pipeline->predict({&picture});
      auto lines = pipeline->line_inputs(picture);
      if (!found || !lines) return false;
      boxes += lines->size();
      kept += found->front().size();
      std::string read;
      for (const auto& r : found->front())
        if (r.text) read += *r.text + "\n";
      words += bench::word_share(read, drawn);
      characters += bench::character_share(read, drawn);
      ++pages;
      return true;
    });
    if (!ok) return 1;
    fmt::print(
        "{:<8} {} sample pages: {} boxes, {} lines kept, words {:.2f}%, characters {:.3f}%\n",
        floats ? "floats" : "8 bits", pages, boxes, kept, 100 * words / static_cast<double>(pages),
        100 * characters / static_cast<double>(pages));
  }
  return 0;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each tensor's range over every sample input `each_input` hands on, and the number of
// inputs; none when a run fails.
struct Ranges {
  std::vector<std::string> tensors;
  std::vector<std::pair<float, float>> spans;
  std::size_t inputs = 0, pages = 0;
};

template <class EachInput>
std::optional<Ranges> measure(const std::string& model, bool detection,
                              const EachInput& each_input) {
  auto measured = ingest::onnx::with_range_outputs(model, detection);
  auto runtime = ingest::onnx::Runtime::get();
  if (!runtime) {
    fmt::print(stderr, "{}\n", runtime.error());
    return std::nullopt;
  }
  auto session = ingest::onnx::Session::from_bytes(**runtime, measured.model);
  if (!session) {
    fmt::print(stderr, "{}\n", session.error());
    return std::nullopt;
  }
  Ranges out;
  // Every sample input, through the model with the tensors as outputs.
  const auto each_run = [&](const auto& take) -> bool {
    out.inputs = out.pages = 0;
    return each_page([&](const ingest::RgbPicture& picture, const std::string&) {
      auto inputs = each_input(picture);
      if (!inputs) {
        fmt::print(stderr, "{}\n", inputs.error());
        return false;
      }
      ++out.pages;
      for (auto& in : *inputs) {
        auto outputs = session->run(in.shape, in.values, measured.tensors);
        if (!outputs) {
          fmt::print(stderr, "{}\n", outputs.error());
          return false;
        }
        for (std::size_t t = 0; t < outputs->size(); ++t) take(t, (*outputs)[t].values);
        ++out.inputs;
      }
      return true;
    });
  };
  // First each tensor's extremes, then how its values fall between them; a range leaves out
  // the rarest values at either end, a ten-thousandth of them below and as many above. On
  // the sample pages the 8-bit recognition read 90.2% of the words with the extremes, 91.8%
  // leaving out a hundred-thousandth and 97.5% leaving out a ten-thousandth (floats: 95.6%):
  // the rare large values cost every other value its precision.
  const std::size_t count = measured.tensors.size();
  std::vector<std::pair<float, float>> seen(
      count, {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()});
  if (!each_run([&](std::size_t t, std::span<const float> values) {
        for (float v : values) {
          seen[t].first = std::min(seen[t].first, v);
          seen[t].second = std::max(seen[t].second, v);
        }
      }))
    return std::nullopt;
  constexpr std::size_t kBins = 1 << 14;
  constexpr double kLeftOut = 1e-4;
  std::vector<std::vector<std::uint64_t>> bins(count, std::vector<std::uint64_t>(kBins, 0));
  const auto bin = [&](std::size_t t, float v) {
    const auto [lo, hi] = seen[t];
    if (!(hi > lo)) return std::size_t{0};
    const double at = (static_cast<double>(v) - lo) / (static_cast<double>(hi) - lo) * kBins;
    return std::min(kBins - 1, static_cast<std::size_t>(std::max(0.0, at)));
  };
  if (!each_run([&](std::size_t t, std::span<const float> values) {
        for (float v : values) ++bins[t][bin(t, v)];
      }))
    return std::nullopt;
  out.spans.resize(count);
  for (std::size_t t = 0; t < count; ++t) {
    const auto [lo, hi] = seen[t];
    std::uint64_t total = 0;
    for (auto b : bins[t]) total += b;
    const auto cut = static_cast<std::uint64_t>(kLeftOut * static_cast<double>(total));
    std::size_t first = 0, last = kBins - 1;
    for (std::uint64_t below = 0; first < kBins - 1 && below + bins[t][first] <= cut; ++first)
      below += bins[t][first];
    for (std::uint64_t above = 0; last > first && above + bins[t][last] <= cut; --last)
      above += bins[t][last];
    const double width = (static_cast<double>(hi) - lo) / kBins;
    out.spans[t] = {static_cast<float>(lo + width * static_cast<double>(first)),
                    static_cast<float>(lo + width * static_cast<double>(last + 1))};
    if (!(hi > lo)) out.spans[t] = seen[t];
  }
  out.tensors = std::move(measured.tensors);
  return out;
}

// The recognition model as the pipeline runs it, alone on one thread, over the lines the
// detection cuts from the first `page_count` sample pages: what one line costs.
int time_lines(const fs::path& folder, int page_count) {
  auto pipeline = pipeline_in(folder, true);
  auto runtime = ingest::onnx::Runtime::get();
  if (!pipeline) return 1;
  if (!runtime) {
    fmt::print(stderr, "{}\n", runtime.error());
    return 1;
  }
  const std::string model = slurp(folder / ingest::kRecognitionModel);
  const auto rewritten = ingest::onnx::fold_activations(model, ingest::recognition_ranges(model));
  auto session = ingest::onnx::Session::from_bytes(
      **runtime, ingest::onnx::head_in_eight_bits(rewritten.model).model, 1);
  if (!session) {
    fmt::print(stderr, "{}\n", session.error());
    return 1;
  }
  std::vector<ingest::LineInput> lines;
  std::size_t pages = 0;
  each_page([&](const ingest::RgbPicture& picture, const std::string&) {
    auto inputs = pipeline->line_inputs(picture);
    if (!inputs) return false;
    for (auto& in : *inputs) lines.push_back(std::move(in));
    return static_cast<int>(++pages) < page_count;
  });
  if (lines.empty()) return 1;
  std::vector<double> rounds;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (auto& in : lines)
      if (!session->run(in.shape, in.values)) return 1;
    rounds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count() /
                     static_cast<double>(lines.size()));
  }
  std::ranges::sort(rounds);
  fmt::print("{} lines on {} pages, {} operators in 8 bits: {:.2f} ms a line best, {:.2f} median\n",
             lines.size(), pages, rewritten.eight_bit, rounds.front(), rounds[rounds.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool detection = argc == 3 && std::string_view(argv[1]) == "--detection";
  const bool timing = argc >= 2 && std::string_view(argv[1]) == "--time";
  if (argc != 2 && !detection && !(timing && argc == 3)) {
    fmt::print(stderr,
               "usage: ocr_ranges OUTPUT.cpp | ocr_ranges --detection OUTPUT.cpp | "
               "ocr_ranges --check | ocr_ranges --time [N]\n");
    return 2;
  }
  if (!std::getenv("PARIMONDE_MODELS"))
    ::setenv("PARIMONDE_MODELS", ingest::installed_models().c_str(), 1);
  const fs::path folder = ingest::weights();
  if (std::string_view(argv[1]) == "--check") return check(folder);
  if (timing) return time_lines(folder, argc == 3 ? std::max(1, std::atoi(argv[2])) : 6);
  auto pipeline = pipeline_in(folder, true);
  if (!pipeline) return 1;
  const std::string model =
      slurp(folder / (detection ? ingest::kDetectionModel : ingest::kRecognitionModel));
  using Inputs = parimonde::support::Result<std::vector<ingest::LineInput>, std::string>;
  const auto ranges = detection
                          ? measure(model, true,
                                    [](const ingest::RgbPicture& picture) -> Inputs {
                                      std::vector<ingest::LineInput> one;
                                      one.push_back(ingest::OcrPipeline::detection_input(picture));
                                      return one;
                                    })
                          : measure(model, false, [&](const ingest::RgbPicture& picture) {
                              return pipeline->line_inputs(picture);
                            });
  if (!ranges) return 1;
  std::string table;
  for (std::size_t t = 0; t < ranges->tensors.size(); ++t)
    table += fmt::format("    {{\"{}\", {:#.9g}f, {:#.9g}f}},\n", ranges->tensors[t],
                         ranges->spans[t].first, ranges->spans[t].second);
  const std::string digest =
      support::sha256_hex({reinterpret_cast<const unsigned char*>(model.data()), model.size()});
  const std::string source =
      detection ? fmt::format(" --detection from {} pages", ranges->pages)
                : fmt::format(" from {} lines on {} pages", ranges->inputs, ranges->pages);
  std::ofstream out(argv[argc - 1]);
  out << fmt::format(
      "// Made by bench/ocr_ranges{} of its own; do not edit.\n"
      "#include \"ingest/pictures/{}_ranges.hpp\"\n\n"
      "namespace parimonde::ingest {{\n\n"
      "const RecognitionRanges k{}Ranges{{\n"
      "    \"{}\",\n"
      "    {{\n{}    }}}};\n\n"
      "}}  // namespace parimonde::ingest\n",
      source, detection ? "detection" : "recognition", detection ? "Detection" : "Recognition",
      digest, table);
  fmt::print("{} tensors measured by ocr_ranges{}\n", ranges->tensors.size(), source);
  return out ? 0 : 1;
}

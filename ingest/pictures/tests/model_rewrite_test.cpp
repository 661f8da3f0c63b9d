#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "ingest/pictures/detection_ranges.hpp"
#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/onnx_runtime.hpp"
#include "ingest/pictures/recognition_ranges.hpp"
#include "ingest/pictures/tests/model_bytes.hpp"
#include "ingest/tests/ocr_env.hpp"

namespace parimonde::ingest::onnx {
namespace {

using namespace testing;

// A convolution with its scale and shift, hard swish, a second scale and shift and a second
// convolution, spelt out as the PP-OCR models spell them; the variants are ones the
// rewrites must leave alone or, for a padded second convolution, fold only in part. With
// sixteen channels the runtime runs the convolutions in its blocked layout, as it runs the
// real models'.
struct Variant {
  float clip_max = 6;
  bool conv_also_out = false;
  bool next_padded = false;
  bool next_depthwise = false;  // one group a channel, as the models' padded convolutions
  std::int64_t channels = 2;
};

constexpr std::int64_t kSide = 5;  // of the input's square map

std::vector<float> pattern(std::size_t n, float step, float from) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = from + step * static_cast<float>(i % 7);
  return v;
}

std::string activation_model(const Variant& v) {
  const std::int64_t c = v.channels, k = v.next_padded ? 3 : 1;
  const std::int64_t per_group = v.next_depthwise ? 1 : c;
  const auto count = [](std::int64_t n) { return static_cast<std::size_t>(n); };
  std::string attributes;
  if (v.next_padded)
    attributes = field(5, field(1, std::string("pads")) + field(8, std::uint64_t{1}) +
                              field(8, std::uint64_t{1}) + field(8, std::uint64_t{1}) +
                              field(8, std::uint64_t{1}) + field(20, std::uint64_t{7}));
  if (v.next_depthwise)
    attributes +=
        field(5, field(1, std::string("group")) + field(3, static_cast<std::uint64_t>(c)) +
                     field(20, std::uint64_t{2}));
  const std::vector<std::string> nodes = {
      constant("W", {c, c, 1, 1}, pattern(count(c * c), 0.35f, -1.0f)),
      constant("B", {c}, pattern(count(c), -0.1f, 0.1f)),
      node("Conv", {"x", "W", "B"}, {"c"}),
      constant("s", {1}, {1.5f}),
      node("Mul", {"s", "c"}, {"m"}),
      constant("b", {1}, {-0.3f}),
      node("Add", {"m", "b"}, {"a"}),
      constant("three", {}, {3.0f}),
      node("Add", {"a", "three"}, {"t"}),
      node("Clip", {"t"}, {"k"}, float_attribute("min", 0) + float_attribute("max", v.clip_max)),
      node("Mul", {"a", "k"}, {"h"}),
      constant("six", {}, {6.0f}),
      node("Div", {"h", "six"}, {"y"}),
      constant("s2", {1}, {0.8f}),
      node("Mul", {"s2", "y"}, {"p"}),
      constant("b2", {1}, {0.45f}),
      node("Add", {"p", "b2"}, {"q"}),
      constant("W2", {c, per_group, k, k}, pattern(count(c * per_group * k * k), 0.1f, -0.3f)),
      constant("B2", {c}, pattern(count(c), 0.05f, 0.0f)),
      node("Conv", {"q", "W2", "B2"}, {"z"}, attributes),
  };
  std::string outputs = field(12, value_info("z", {1, c, kSide, kSide}));
  if (v.conv_also_out) outputs += field(12, value_info("c", {1, c, kSide, kSide}));
  return model(nodes, field(11, value_info("x", {1, c, kSide, kSide})), outputs, 9);
}

std::vector<float> input(std::int64_t channels) {
  std::vector<float> x(static_cast<std::size_t>(channels * kSide * kSide));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = -4.5f + 0.5f * static_cast<float>(i % 19);
  return x;
}

std::vector<float> run(const std::string& model, std::int64_t channels) {
  auto rt = Runtime::get();
  if (!rt) ADD_FAILURE() << rt.error();
  auto session = Session::from_bytes(**rt, model);
  if (!session) {
    ADD_FAILURE() << session.error();
    return {};
  }
  std::vector<float> x = input(channels);
  auto y = session->run({1, channels, kSide, kSide}, x);
  if (!y) {
    ADD_FAILURE() << y.error();
    return {};
  }
  return {y->values.begin(), y->values.end()};
}

TEST(ModelRewrite, FoldsWhereItMayAndAnswersTheSame) {
  struct Case {
    const char* what;
    Variant variant;
    int folded, hard_swish;
  } cases[] = {
      {"every chain", {}, 2, 1},
      {"a padded second convolution", {.next_padded = true}, 2, 1},
      {"the first convolution's output read elsewhere", {.conv_also_out = true}, 1, 1},
      {"a clip that is not hard swish's", {.clip_max = 5}, 2, 0},
      {"sixteen channels", {.channels = 16}, 2, 1},
      {"sixteen channels, a padded depthwise second convolution",
       {.next_padded = true, .next_depthwise = true, .channels = 16},
       2,
       1},
      {"sixteen channels, the first convolution's output read elsewhere",
       {.conv_also_out = true, .next_padded = true, .channels = 16},
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = activation_model(c.variant);
    const Rewritten rewritten = fold_activations(original);
    EXPECT_EQ(rewritten.folded, c.folded);
    EXPECT_EQ(rewritten.hard_swish, c.hard_swish);
    EXPECT_EQ(rewritten.model == original, c.folded + c.hard_swish == 0);
    const auto before = run(original, c.variant.channels);
    const auto after = run(rewritten.model, c.variant.channels);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(c.variant.channels * kSide * kSide));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_NEAR(after[i], before[i], 1e-5f * std::max(1.0f, std::abs(before[i]))) << i;
  }
}

// Each tensor's smallest and largest value over the test input, as a calibration measures.
std::vector<Range> measured_ranges(const std::string& model, std::int64_t channels,
                                   bool detection = false) {
  const Measured m = with_range_outputs(model, detection);
  auto rt = Runtime::get();
  if (!rt) ADD_FAILURE() << rt.error();
  auto session = Session::from_bytes(**rt, m.model);
  if (!session) {
    ADD_FAILURE() << session.error();
    return {};
  }
  std::vector<float> x = input(channels);
  auto out = session->run({1, channels, kSide, kSide}, x, m.tensors);
  if (!out) {
    ADD_FAILURE() << out.error();
    return {};
  }
  std::vector<Range> ranges;
  for (std::size_t t = 0; t < m.tensors.size(); ++t) {
    const auto [lo, hi] = std::ranges::minmax((*out)[t].values);
    ranges.push_back({m.tensors[t], lo, hi});
  }
  return ranges;
}

// `after` within 4 steps of `before` everywhere when `close`, else more than 16 off somewhere.
void expect_steps(const std::vector<float>& before, const std::vector<float>& after, float step,
                  bool close) {
  float worst = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    worst = std::max(worst, std::abs(after[i] - before[i]));
  if (close)
    EXPECT_LE(worst, 4 * step) << worst / step << " steps";
  else
    EXPECT_GT(worst, 16 * step) << worst / step << " steps";
}

// The 8-bit form answers within a few of its output's steps of the float model; ranges that
// do not span the values, or a span shifted off them, put answers far outside that.
TEST(ModelRewrite, EightBitAnswersWithinItsStepsAndWrongRangesShow) {
  const Variant padded{.next_padded = true, .next_depthwise = true, .channels = 16};
  const Variant dense{.channels = 16};
  const auto keep = [](const Range&) { return true; };
  const auto first_only = [](const Range& r) { return r.tensor == "x" || r.tensor == "a"; };
  struct Case {
    const char* what;
    Variant variant;
    bool (*kept)(const Range&);
    float scale, shift;  // of each range, by its own width
    int eight_bit;
    bool close;
  } cases[] = {
      {"every operator, before a padded depthwise convolution", padded, keep, 1, 0, 5, true},
      {"every operator, before a dense convolution", dense, keep, 1, 0, 4, true},
      {"only the first convolution measured", padded, first_only, 1, 0, 2, true},
      {"ranges a quarter of the values'", padded, keep, 0.25f, 0, 5, false},
      {"ranges off the values by their width", padded, keep, 1, 1, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = activation_model(c.variant);
    std::vector<Range> ranges;
    for (Range r : measured_ranges(original, c.variant.channels)) {
      if (!c.kept(r)) continue;
      const float width = r.hi - r.lo;
      r.lo = r.lo * c.scale + c.shift * width;
      r.hi = r.hi * c.scale + c.shift * width;
      ranges.push_back(r);
    }
    const Rewritten eight = fold_activations(original, ranges);
    EXPECT_EQ(eight.eight_bit, c.eight_bit);
    const auto before = run(original, c.variant.channels);
    const auto after = run(eight.model, c.variant.channels);
    ASSERT_EQ(after.size(), before.size());
    const auto [lo, hi] = std::ranges::minmax(before);
    const float step = (hi - lo) / 255;
    expect_steps(before, after, step, c.close);
  }
}

// The detection model's neck and head in small: a convolution with its batch normalisation
// and Relu, a sum with a second convolution, nearest-neighbour upsampling, a stack of two
// upsampled maps and a convolution over it; then, as the head makes the probability map,
// a transposed convolution of block side 2 with a shift, a batch normalisation and a Relu,
// and a second one to a single channel with a shift and a Sigmoid. Sixteen channels, so the
// runtime lays the maps out as it lays out the real model's.
std::string neck_model(bool linear_upsampling) {
  constexpr std::int64_t c = 16;
  const auto n = static_cast<std::size_t>(c);
  const std::string nearest =
      field(5, field(1, std::string("mode")) +
                   field(4, std::string(linear_upsampling ? "linear" : "nearest")) +
                   field(20, std::uint64_t{3}));
  const std::string blocks =
      field(5, field(1, std::string("kernel_shape")) + field(8, std::uint64_t{2}) +
                   field(8, std::uint64_t{2}) + field(20, std::uint64_t{7})) +
      field(5, field(1, std::string("strides")) + field(8, std::uint64_t{2}) +
                   field(8, std::uint64_t{2}) + field(20, std::uint64_t{7}));
  const std::vector<std::string> nodes = {
      constant("W1", {c, c, 1, 1}, pattern(n * n, 0.05f, -0.15f)),
      node("Conv", {"x", "W1"}, {"c1"}),
      constant("gamma", {c}, pattern(n, 0.3f, 0.5f)),
      constant("beta", {c}, pattern(n, 0.1f, -0.2f)),
      constant("mean", {c}, pattern(n, 0.2f, -0.4f)),
      constant("var", {c}, pattern(n, 0.25f, 0.1f)),
      node("BatchNormalization", {"c1", "gamma", "beta", "mean", "var"}, {"bn"},
           float_attribute("epsilon", 1e-3f)),
      node("Relu", {"bn"}, {"r"}),
      constant("W2", {c, c, 1, 1}, pattern(n * n, -0.04f, 0.1f)),
      constant("B2", {c}, pattern(n, 0.1f, -0.3f)),
      node("Conv", {"x", "W2", "B2"}, {"c2"}),
      node("Add", {"r", "c2"}, {"s"}),
      constant("roi", {0}, {}),
      constant("scales", {4}, {1, 1, 2, 2}),
      node("Resize", {"s", "roi", "scales"}, {"u"}, nearest),
      node("Resize", {"c2", "roi", "scales"}, {"v"}),
      node("Concat", {"u", "v"}, {"k"},
           field(5, field(1, std::string("axis")) + field(3, std::uint64_t{1}) +
                        field(20, std::uint64_t{2}))),
      constant("W3", {c, 2 * c, 1, 1}, pattern(n * 2 * n, 0.03f, -0.1f)),
      constant("B3", {c}, pattern(n, 0.05f, 0.0f)),
      node("Conv", {"k", "W3", "B3"}, {"z"}),
      constant("Wt", {c, c, 2, 2}, pattern(n * n * 4, 0.02f, -0.06f)),
      node("ConvTranspose", {"z", "Wt"}, {"t"}, blocks),
      constant("bt", {1, c, 1, 1}, pattern(n, 0.07f, -0.2f)),
      node("Add", {"t", "bt"}, {"tb"}),
      constant("gamma2", {c}, pattern(n, -0.2f, 0.9f)),
      constant("beta2", {c}, pattern(n, 0.15f, -0.1f)),
      constant("mean2", {c}, pattern(n, 0.1f, -0.3f)),
      constant("var2", {c}, pattern(n, 0.3f, 0.05f)),
      node("BatchNormalization", {"tb", "gamma2", "beta2", "mean2", "var2"}, {"tn"}),
      node("Relu", {"tn"}, {"h"}),
      constant("Wf", {c, 1, 2, 2}, pattern(n * 4, 0.1f, -0.3f)),
      node("ConvTranspose", {"h", "Wf"}, {"f"}, blocks),
      constant("bf", {1}, {-0.4f}),
      node("Add", {"f", "bf"}, {"fb"}),
      node("Sigmoid", {"fb"}, {"y"}),
  };
  return model(nodes, field(11, value_info("x", {1, c, kSide, kSide})),
               field(12, value_info("y", {1, 1, 8 * kSide, 8 * kSide})), 11);
}

// The normalisations and shifts fold exactly, and the transposed convolutions become
// convolutions laying their blocks out by DepthToSpace with the same sums. In 8 bits the
// Relus, the sum, the upsampling, the stack and the block layout run on 8-bit maps too
// (linear upsampling has no 8-bit form, so it and the stack it feeds stay in floats), and
// the answers stay within a few steps. A sum or stack given its scales in the wrong order,
// a map moved into other steps than its input's, a Relu whose steps do not start at zero,
// a block laid out in the wrong order, or ranges that miss the values put answers far
// outside that.
TEST(ModelRewrite, TheDetectionNeckFoldsAndRunsInEightBits) {
  struct Case {
    const char* what;
    bool linear;
    float scale;  // of each measured range; 0: floats only
    int eight_bit;
    bool close;
  } cases[] = {
      {"floats", false, 0, 0, true},
      {"8 bits", false, 1, 11, true},
      {"8 bits, linear upsampling", true, 1, 9, true},
      {"8 bits, ranges a quarter of the values'", false, 0.25f, 11, false},
  };
  constexpr std::int64_t c = 16;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string original = neck_model(k.linear);
    std::vector<Range> ranges;
    if (k.scale > 0)
      for (Range r : measured_ranges(original, c, true))
        ranges.push_back({r.tensor, r.lo * k.scale, r.hi * k.scale});
    const Rewritten rewritten = fold_activations(original, ranges, true);
    EXPECT_EQ(rewritten.folded, 3);
    EXPECT_EQ(rewritten.eight_bit, k.eight_bit);
    const auto before = run(original, c);
    const auto after = run(rewritten.model, c);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(64 * kSide * kSide));
    ASSERT_EQ(after.size(), before.size());
    const auto [lo, hi] = std::ranges::minmax(before);
    const float step = k.scale > 0 ? (hi - lo) / 255 : 1e-5f * std::max(-lo, hi);
    expect_steps(before, after, step, k.close);
  }
}

TEST(ModelRewrite, WhatIsNotAModelIsHandedBackAsItCame) {
  for (const std::string& bytes :
       {std::string("not a model"), std::string(), std::string("\x0a\xff")}) {
    const Rewritten r = fold_activations(bytes);
    EXPECT_EQ(r.model, bytes);
    EXPECT_EQ(r.folded + r.hard_swish, 0);
  }
}

// The installed models are spelt the way the rewrites expect; were they exported otherwise,
// pages would silently be read at the old speed.
TEST(ModelRewrite, AppliesToTheInstalledModels) {
  ingest::testing::use_installed_models();
  const auto read = [](std::string_view name) {
    std::ifstream in(weights() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const Rewritten det = fold_activations(read(kDetectionModel));
  const std::string rec_bytes = read(kRecognitionModel);
  const Rewritten rec = fold_activations(rec_bytes);
  EXPECT_GT(det.folded, 0);
  EXPECT_GT(rec.folded, 0);
  EXPECT_GT(rec.hard_swish, 0);
  // The shipped ranges are this model's, and name the tensors its folded form has.
  const auto ranges = recognition_ranges(rec_bytes);
  EXPECT_EQ(ranges.size(), with_range_outputs(rec_bytes).tensors.size());
  EXPECT_GT(fold_activations(rec_bytes, ranges).eight_bit, 100);
  const std::string det_bytes = read(kDetectionModel);
  const auto det_ranges = detection_ranges(det_bytes);
  EXPECT_EQ(det_ranges.size(), with_range_outputs(det_bytes, true).tensors.size());
  EXPECT_GT(fold_activations(det_bytes, det_ranges, true).eight_bit, 100);
}

}  // namespace
}  // namespace parimonde::ingest::onnx

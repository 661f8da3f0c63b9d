#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/onnx_runtime.hpp"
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

std::vector<float> run(const std::string& model, std::int64_t channels) {
  auto rt = Runtime::get();
  if (!rt) ADD_FAILURE() << rt.error();
  auto session = Session::from_bytes(**rt, model);
  if (!session) {
    ADD_FAILURE() << session.error();
    return {};
  }
  std::vector<float> x(static_cast<std::size_t>(channels * kSide * kSide));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = -4.5f + 0.5f * static_cast<float>(i % 19);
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
  const Rewritten rec = fold_activations(read(kRecognitionModel));
  EXPECT_GT(det.folded, 0);
  EXPECT_GT(rec.folded, 0);
  EXPECT_GT(rec.hard_swish, 0);
}

}  // namespace
}  // namespace parimonde::ingest::onnx

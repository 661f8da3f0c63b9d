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
// rewrites must leave alone or, for a padded second convolution, fold only in part.
struct Variant {
  float clip_max = 6;
  bool conv_also_out = false;
  bool next_padded = false;
};

std::string activation_model(const Variant& v) {
  const std::int64_t k = v.next_padded ? 3 : 1;
  std::vector<float> w2(static_cast<std::size_t>(4 * k * k));
  for (std::size_t i = 0; i < w2.size(); ++i) w2[i] = 0.1f * static_cast<float>(i % 7) - 0.3f;
  std::string pads;
  if (v.next_padded)
    pads = field(5, field(1, std::string("pads")) + field(8, std::uint64_t{1}) +
                        field(8, std::uint64_t{1}) + field(8, std::uint64_t{1}) +
                        field(8, std::uint64_t{1}) + field(20, std::uint64_t{7}));
  const std::vector<std::string> nodes = {
      constant("W", {2, 2, 1, 1}, {0.5f, -1.0f, 2.0f, 0.25f}),
      constant("B", {2}, {0.1f, -0.2f}),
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
      constant("W2", {2, 2, k, k}, w2),
      constant("B2", {2}, {0.05f, 0.0f}),
      node("Conv", {"q", "W2", "B2"}, {"z"}, pads),
  };
  std::string outputs = field(12, value_info("z", {1, 2, 3, 3}));
  if (v.conv_also_out) outputs += field(12, value_info("c", {1, 2, 3, 3}));
  return model(nodes, field(11, value_info("x", {1, 2, 3, 3})), outputs, 9);
}

std::vector<float> run(const std::string& model) {
  auto rt = Runtime::get();
  if (!rt) ADD_FAILURE() << rt.error();
  auto session = Session::from_bytes(**rt, model);
  if (!session) {
    ADD_FAILURE() << session.error();
    return {};
  }
  std::vector<float> x(18);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = -4.5f + 0.5f * static_cast<float>(i);
  auto y = session->run({1, 2, 3, 3}, x);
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = activation_model(c.variant);
    const Rewritten rewritten = fold_activations(original);
    EXPECT_EQ(rewritten.folded, c.folded);
    EXPECT_EQ(rewritten.hard_swish, c.hard_swish);
    EXPECT_EQ(rewritten.model == original, c.folded + c.hard_swish == 0);
    const auto before = run(original), after = run(rewritten.model);
    ASSERT_EQ(before.size(), 18u);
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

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

// A convolution with its scale and shift, then hard swish, spelt out as the PP-OCR models
// spell them; `clip_max` and `conv_also_out` make variants the rewrites must leave alone.
std::string activation_model(float clip_max, bool conv_also_out) {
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
      node("Clip", {"t"}, {"k"}, float_attribute("min", 0) + float_attribute("max", clip_max)),
      node("Mul", {"a", "k"}, {"h"}),
      constant("six", {}, {6.0f}),
      node("Div", {"h", "six"}, {"y"}),
  };
  std::string outputs = field(12, value_info("y", {1, 2, 3, 3}));
  if (conv_also_out) outputs += field(12, value_info("c", {1, 2, 3, 3}));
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
    float clip_max;
    bool conv_also_out;
    int folded, hard_swish;
  } cases[] = {
      {"both chains", 6, false, 1, 1},
      {"the convolution's output read elsewhere", 6, true, 0, 1},
      {"a clip that is not hard swish's", 5, false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = activation_model(c.clip_max, c.conv_also_out);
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

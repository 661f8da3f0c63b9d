#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "ingest/pictures/detection_ranges.hpp"
#include "ingest/pictures/head_rewrite.hpp"
#include "ingest/pictures/model_graph.hpp"
#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/onnx_runtime.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/recognition_ranges.hpp"
#include "ingest/pictures/tests/model_bytes.hpp"
#include "ingest/tests/ocr_env.hpp"
#include "ingest/tests/rendered_text.hpp"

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
  // The second scale and shift read by a squeeze-and-excite block instead of a convolution:
  // the map times a hard sigmoid of a 1×1 convolution of its average.
  bool squeeze = false;
  float second_shift = 0.45f;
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
  std::vector<std::string> nodes = {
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
      constant("b2", {1}, {v.second_shift}),
      node("Add", {"p", "b2"}, {"q"}),
  };
  if (v.squeeze) {
    nodes.insert(nodes.end(),
                 {node("GlobalAveragePool", {"q"}, {"g"}),
                  constant("W3", {c, c, 1, 1}, pattern(count(c * c), 0.3f, -0.9f)),
                  constant("B3", {c}, pattern(count(c), 0.2f, -0.5f)),
                  node("Conv", {"g", "W3", "B3"}, {"e"}),
                  node("HardSigmoid", {"e"}, {"f"},
                       float_attribute("alpha", 0.2f) + float_attribute("beta", 0.5f)),
                  node("Mul", {"q", "f"}, {"z"})});
  } else {
    nodes.insert(
        nodes.end(),
        {constant("W2", {c, per_group, k, k}, pattern(count(c * per_group * k * k), 0.1f, -0.3f)),
         constant("B2", {c}, pattern(count(c), 0.05f, 0.0f)),
         node("Conv", {"q", "W2", "B2"}, {"z"}, attributes)});
  }
  std::string outputs = field(12, value_info("z", {1, c, kSide, kSide}));
  if (v.conv_also_out) outputs += field(12, value_info("c", {1, c, kSide, kSide}));
  return model(nodes, field(11, value_info("x", {1, c, kSide, kSide})), outputs, 9);
}

std::vector<float> input(std::int64_t channels) {
  std::vector<float> x(static_cast<std::size_t>(channels * kSide * kSide));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = -4.5f + 0.5f * static_cast<float>(i % 19);
  return x;
}

// The model's first output for `x` in `shape`, through the real runtime.
std::vector<float> run_on(const std::string& model, const std::vector<std::int64_t>& shape,
                          std::vector<float> x) {
  auto rt = Runtime::get();
  if (!rt) ADD_FAILURE() << rt.error();
  auto session = Session::from_bytes(**rt, model);
  if (!session) {
    ADD_FAILURE() << session.error();
    return {};
  }
  auto y = session->run(shape, x);
  if (!y) {
    ADD_FAILURE() << y.error();
    return {};
  }
  return {y->values.begin(), y->values.end()};
}

std::vector<float> run(const std::string& model, std::int64_t channels) {
  return run_on(model, {1, channels, kSide, kSide}, input(channels));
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
      {"sixteen channels, a squeeze-and-excite block", {.channels = 16, .squeeze = true}, 1, 1},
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
// do not span the values, or a span shifted off them, put answers far outside that. Read as
// detection is read, the products keep steps of their own, and the scale and shift a
// squeeze-and-excite block reads become one 8-bit addition. Weights stored unsigned, as on
// processors whose kernels would overflow with signed ones, answer alike.
TEST(ModelRewrite, EightBitAnswersWithinItsStepsAndWrongRangesShow) {
  const Variant padded{.next_padded = true, .next_depthwise = true, .channels = 16};
  const Variant dense{.channels = 16};
  const Variant squeeze{.channels = 16, .squeeze = true};
  const Variant slight{
      .next_padded = true, .next_depthwise = true, .channels = 16, .second_shift = 1e-4f};
  const auto keep = [](const Range&) { return true; };
  const auto first_only = [](const Range& r) { return r.tensor == "x" || r.tensor == "a"; };
  struct Case {
    const char* what;
    Variant variant;
    bool (*kept)(const Range&);
    float scale, shift;  // of each range, by its own width
    int eight_bit;
    bool close;
    bool detection = false;
    bool signed_weights = signed_weights_exact();
  } cases[] = {
      {"every operator, before a padded depthwise convolution", padded, keep, 1, 0, 4, true},
      {"every operator, before a dense convolution", dense, keep, 1, 0, 4, true},
      {"every operator, before a squeeze-and-excite block", squeeze, keep, 1, 0, 6, true},
      {"a shift under one step, left a convolution", slight, keep, 1, 0, 5, true},
      {"only the first convolution measured", padded, first_only, 1, 0, 2, true},
      {"ranges a quarter of the values'", padded, keep, 0.25f, 0, 4, false},
      {"ranges off the values by their width", padded, keep, 1, 1, 4, false},
      {"a squeeze-and-excite block, ranges off by their width", squeeze, keep, 1, 1, 6, false},
      {"a squeeze-and-excite block as detection", squeeze, keep, 1, 0, 7, true, true},
      {"a squeeze-and-excite block as detection, ranges off", squeeze, keep, 1, 1, 7, false, true},
      {"unsigned weights, before a padded depthwise convolution", padded, keep, 1, 0, 4, true,
       false, false},
      {"unsigned weights, before a dense convolution", dense, keep, 1, 0, 4, true, false, false},
      {"unsigned weights, as detection", squeeze, keep, 1, 0, 7, true, true, false},
      {"unsigned weights, ranges off", padded, keep, 1, 1, 4, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = activation_model(c.variant);
    std::vector<Range> ranges;
    for (Range r : measured_ranges(original, c.variant.channels, c.detection)) {
      if (!c.kept(r)) continue;
      const float width = r.hi - r.lo;
      r.lo = r.lo * c.scale + c.shift * width;
      r.hi = r.hi * c.scale + c.shift * width;
      ranges.push_back(r);
    }
    const Rewritten eight = fold_activations(original, ranges, c.detection, c.signed_weights);
    EXPECT_EQ(eight.eight_bit, c.eight_bit);
    const auto before = run(original, c.variant.channels);
    const auto after = run(eight.model, c.variant.channels);
    ASSERT_EQ(after.size(), before.size());
    const auto [lo, hi] = std::ranges::minmax(before);
    const float step = (hi - lo) / 255;
    expect_steps(before, after, step, c.close);
  }
}

// The installed recognition model's bytes.
std::string installed_recognition_model() {
  ingest::testing::use_installed_models();
  std::ifstream in(weights() / kRecognitionModel, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Hard swish's gate and product as one table of bytes answer bit for bit as the two did, over
// inputs whose bytes take every value: the fixtures, and the installed recognition model on a
// real line and on noise. Only recognition takes the tables.
TEST(ModelRewrite, ByteTablesAnswerAsTheGateAndProductTheyReplace) {
  std::mt19937 random(11);
  const auto noise = [&](std::size_t n, float lo, float hi) {
    std::uniform_real_distribution<float> value(lo, hi);
    std::vector<float> x(n);
    for (float& v : x) v = value(random);
    return x;
  };
  struct Case {
    const char* what;
    Variant variant;
    int tables;
    bool detection = false;
  } cases[] = {
      {"before a padded depthwise convolution",
       {.next_padded = true, .next_depthwise = true, .channels = 16},
       1},
      {"before a dense convolution", {.channels = 16}, 1},
      {"before a squeeze-and-excite block", {.channels = 16, .squeeze = true}, 1},
      {"with a shift under one step after it",
       {.next_padded = true, .next_depthwise = true, .channels = 16, .second_shift = 1e-4f},
       1},
      {"as detection", {.channels = 16, .squeeze = true}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = activation_model(c.variant);
    const auto ranges = measured_ranges(original, c.variant.channels, c.detection);
    const Rewritten tables = fold_activations(original, ranges, c.detection);
    const Rewritten pairs =
        fold_activations(original, ranges, c.detection, signed_weights_exact(), false);
    EXPECT_EQ(tables.tables, c.tables);
    EXPECT_EQ(pairs.tables, 0);
    const std::vector<std::int64_t> shape{1, c.variant.channels, kSide, kSide};
    for (int round = 0; round < 20; ++round) {
      // Past the measured ranges too, where the bytes saturate.
      const auto x = noise(static_cast<std::size_t>(c.variant.channels * kSide * kSide), -7, 7);
      EXPECT_EQ(run_on(tables.model, shape, x), run_on(pairs.model, shape, x));
    }
  }

  const std::string original = installed_recognition_model();
  const auto ranges = recognition_ranges(original);
  const Rewritten tables = fold_activations(original, ranges);
  const Rewritten pairs = fold_activations(original, ranges, false, signed_weights_exact(), false);
  EXPECT_GT(tables.tables, 20);
  EXPECT_EQ(tables.eight_bit, pairs.eight_bit);
  auto pipeline = OcrPipeline::build(weights() / kDetectionModel, weights() / kRecognitionModel,
                                     weights() / kCharacterList);
  ASSERT_TRUE(pipeline) << pipeline.error();
  const auto picture = decode_rgb(ingest::testing::rendered_text(
      {"Delivery 55-0192: twelve boxes, 3.4 kg each, signed J. Okafor."},
      {.width = 900, .height = 80}));
  ASSERT_TRUE(picture);
  auto lines = pipeline->line_inputs(*picture);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  std::vector<LineInput> inputs{lines->front()};
  for (const std::int64_t width : {320, 901})
    inputs.push_back({{1, 3, 48, width}, noise(static_cast<std::size_t>(3 * 48 * width), -1, 1)});
  for (const LineInput& line : inputs)
    EXPECT_EQ(run_on(tables.model, line.shape, line.values),
              run_on(pairs.model, line.shape, line.values))
        << "a line " << line.shape[3] << " wide";
}

// The bytes a Constant node of a model holds.
std::string constant_bytes(const graph::Graph& g, const std::string& name) {
  const auto at = g.producer.find(name);
  if (at == g.producer.end()) return {};
  for (const auto& f : g.nodes[at->second].rest)
    if (const auto a = graph::attribute(f); a && a->first == "value")
      for (const auto& v : a->second)
        if (v.number == graph::kAttrTensor)
          if (const auto tensor = graph::parse(v.bytes))
            for (const auto& t : *tensor)
              if (t.number == graph::kRawData) return std::string(t.bytes);
  return {};
}

// Every table of the installed recognition model holds, for each of the 256 bytes, what the
// runtime's own gate and product it replaces give that byte: each pair is run alone, with
// its constants, over every byte.
TEST(ModelRewrite, EachTableOfTheInstalledModelIsWhatItsPairGivesEveryByte) {
  using namespace testing;
  const std::string original = installed_recognition_model();
  const auto ranges = recognition_ranges(original);
  // The opened models read in place.
  const std::string with_tables = fold_activations(original, ranges).model;
  const std::string with_pairs =
      fold_activations(original, ranges, false, signed_weights_exact(), false).model;
  const auto tables = graph::open_model(with_tables);
  const auto pairs = graph::open_model(with_pairs);
  ASSERT_TRUE(tables && pairs);
  std::vector<float> every(256);
  for (int q = 0; q < 256; ++q) every[static_cast<std::size_t>(q)] = static_cast<float>(q);
  int checked = 0;
  for (const auto& table : tables->g.nodes) {
    if (table.op != kTableOp) continue;
    const auto product = pairs->g.producer.find(table.outputs[0]);
    ASSERT_NE(product, pairs->g.producer.end()) << table.outputs[0];
    const graph::Node& mul = pairs->g.nodes[product->second];
    ASSERT_EQ(mul.op, "QLinearMul");
    const std::string& x = table.inputs[0];
    const std::string& gate_out = mul.inputs[0] == x ? mul.inputs[3] : mul.inputs[0];
    const graph::Node& gate = pairs->g.nodes[pairs->g.producer.at(gate_out)];
    ASSERT_EQ(gate.op, "QLinearAdd");
    ASSERT_EQ(gate.inputs[0], x);
    std::vector<std::string> nodes{constant("one", {}, std::vector<float>{1.0f}),
                                   constant("zero", {}, std::vector<std::uint8_t>{0}, 2),
                                   node("QuantizeLinear", {"q", "one", "zero"}, {x})};
    for (const graph::Node* n : {&gate, &mul})
      for (const auto& input : n->inputs)
        if (input != x && input != gate_out)
          nodes.push_back(graph::encode(pairs->g.nodes[pairs->g.producer.at(input)]));
    nodes.push_back(graph::encode(gate));
    nodes.push_back(graph::encode(mul));
    nodes.push_back(node("DequantizeLinear", {mul.outputs[0], "one", "zero"}, {"y"}));
    const std::string alone =
        model(nodes, field(11, value_info("q", {1, 256})), field(12, value_info("y", {1, 256})),
              13) +
        field(8, field(1, std::string(graph::kEightBitDomain)) + field(2, std::uint64_t{1}));
    const auto answers = run_on(alone, {1, 256}, every);
    const std::string held = constant_bytes(tables->g, table.inputs[1]);
    ASSERT_EQ(held.size(), 256u);
    ASSERT_EQ(answers.size(), 256u);
    for (int q = 0; q < 256; ++q)
      EXPECT_EQ(answers[static_cast<std::size_t>(q)],
                static_cast<float>(static_cast<std::uint8_t>(held[static_cast<std::size_t>(q)])))
          << table.outputs[0] << " at byte " << q;
    ++checked;
  }
  EXPECT_GT(checked, 20);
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
      {"8 bits", false, 1, 10, true},
      {"8 bits, linear upsampling", true, 1, 8, true},
      {"8 bits, ranges a quarter of the values'", false, 0.25f, 10, false},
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

// The head's last steps as the transposed convolutions leave them: a convolution and Relu
// to k1²·C channels, DepthToSpace by k1, a 1 × 1 convolution to k2²·Q and DepthToSpace by
// k2, with weights and input drawn at random.
struct Blocks {
  std::int64_t k1, k2, c, q;
  const char* first_mode = nullptr;  // of the first DepthToSpace, when spelt out
  bool strided = false, padded = false;  // the second convolution not 1 × 1 over whole pixels
  bool spread_also_out = false;          // the first DepthToSpace's map answered as well
};

constexpr std::int64_t kBlockIn = 16, kBlockRows = 3, kBlockColumns = 4;

std::string blocks_model(const Blocks& b, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> weight(-1.0f, 1.0f);
  const auto drawn = [&](std::int64_t n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& e : v) e = weight(random);
    return v;
  };
  const auto ints = [](const char* name, std::vector<std::uint64_t> values) {
    std::string a = field(1, std::string(name));
    for (auto v : values) a += field(8, v);
    return field(5, a + field(20, std::uint64_t{7}));
  };
  const auto block = [](std::int64_t k) {
    return field(5, field(1, std::string("blocksize")) + field(3, static_cast<std::uint64_t>(k)) +
                        field(20, std::uint64_t{2}));
  };
  const std::int64_t spread = b.k1 * b.k1 * b.c, out = b.k2 * b.k2 * b.q;
  std::string first = block(b.k1);
  if (b.first_mode)
    first += field(5, field(1, std::string("mode")) + field(4, std::string(b.first_mode)) +
                          field(20, std::uint64_t{3}));
  std::string pointwise = ints("kernel_shape", {1, 1});
  if (b.strided) pointwise += ints("strides", {2, 2});
  if (b.padded) pointwise += ints("pads", {1, 1, 1, 1});
  const std::vector<std::string> nodes = {
      constant("W0", {spread, kBlockIn, 1, 1}, drawn(spread * kBlockIn)),
      constant("B0", {spread}, drawn(spread)),
      node("Conv", {"x", "W0", "B0"}, {"c0"}),
      node("Relu", {"c0"}, {"r"}),
      node("DepthToSpace", {"r"}, {"d"}, first),
      constant("W", {out, b.c, 1, 1}, drawn(out * b.c)),
      constant("B", {out}, drawn(out)),
      node("Conv", {"d", "W", "B"}, {"z"}, pointwise),
      node("DepthToSpace", {"z"}, {"y"}, block(b.k2)),
  };
  const auto side = [&](std::int64_t n) {
    n = n * b.k1 + (b.padded ? 2 : 0);
    return (b.strided ? (n + 1) / 2 : n) * b.k2;
  };
  std::string outputs = field(12, value_info("y", {1, b.q, side(kBlockRows), side(kBlockColumns)}));
  if (b.spread_also_out)
    outputs += field(12, value_info("d", {1, b.c, kBlockRows * b.k1, kBlockColumns * b.k1}));
  return model(nodes, field(11, value_info("x", {1, kBlockIn, kBlockRows, kBlockColumns})),
               outputs, 13);
}

std::vector<float> blocks_input(std::uint32_t seed) {
  std::mt19937 random(seed + 1000);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::vector<float> x(static_cast<std::size_t>(kBlockIn * kBlockRows * kBlockColumns));
  for (auto& e : x) e = value(random);
  return x;
}

std::vector<float> run_blocks(const std::string& model, std::uint32_t seed) {
  return run_on(model, {1, kBlockIn, kBlockRows, kBlockColumns}, blocks_input(seed));
}

std::size_t count_of(std::string_view bytes, std::string_view what) {
  std::size_t n = 0;
  for (auto at = bytes.find(what); at != std::string_view::npos; at = bytes.find(what, at + 1)) ++n;
  return n;
}

// DepthToSpace moved past the 1 × 1 convolution it feeds gives the same answers, over any
// block sides and channels: in floats to rounding, in 8 bits exactly the answers of the
// form that keeps it (made so by answering its map as well, which changes no sum). A
// DepthToSpace in the other order, or a convolution that is not 1 × 1 over whole pixels,
// is left as it is.
TEST(ModelRewrite, BlocksMovedPastAPointwiseConvolutionAnswerTheSame) {
  const struct Case {
    const char* what;
    Blocks blocks;
    bool moved;
  } cases[] = {
      {"as detection's head", {2, 2, 6, 1}, true},
      {"several channels at the end", {2, 2, 5, 3}, true},
      {"blocks of three, then two", {3, 2, 4, 2}, true},
      {"blocks of two, then three", {2, 3, 3, 1}, true},
      {"a first block of one", {1, 2, 7, 2}, true},
      {"a second block of one", {2, 1, 4, 3}, true},
      {"the default order spelt out", {.k1 = 2, .k2 = 2, .c = 4, .q = 1, .first_mode = "DCR"}, true},
      {"the other order", {.k1 = 2, .k2 = 2, .c = 4, .q = 1, .first_mode = "CRD"}, false},
      {"a strided convolution", {.k1 = 2, .k2 = 2, .c = 4, .q = 1, .strided = true}, false},
      {"a padded convolution", {.k1 = 2, .k2 = 2, .c = 4, .q = 1, .padded = true}, false},
      {"the spread map read elsewhere", {.k1 = 2, .k2 = 2, .c = 4, .q = 1, .spread_also_out = true},
       false},
  };
  for (const auto& k : cases)
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(fmt::format("{}, seed {}", k.what, seed));
      const std::string original = blocks_model(k.blocks, seed);
      const std::string floats = fold_activations(original, {}, true).model;
      EXPECT_EQ(count_of(floats, "DepthToSpace"), k.moved ? 1u : 2u);
      const auto before = run_blocks(original, seed);
      const auto after = run_blocks(floats, seed);
      ASSERT_FALSE(before.empty());
      ASSERT_EQ(after.size(), before.size());
      for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1e-5f * std::max(1.0f, std::abs(before[i]))) << i;
      if (!k.moved) continue;
      Blocks kept = k.blocks;
      kept.spread_also_out = true;
      const std::string reference = blocks_model(kept, seed);
      std::vector<float> x = blocks_input(seed);
      const Measured m = with_range_outputs(reference, true);
      auto rt = Runtime::get();
      ASSERT_TRUE(rt) << rt.error();
      auto session = Session::from_bytes(**rt, m.model);
      ASSERT_TRUE(session) << session.error();
      auto seen = session->run({1, kBlockIn, kBlockRows, kBlockColumns}, x, m.tensors);
      ASSERT_TRUE(seen) << seen.error();
      std::vector<Range> ranges;
      for (std::size_t t = 0; t < m.tensors.size(); ++t) {
        const auto [lo, hi] = std::ranges::minmax((*seen)[t].values);
        ranges.push_back({m.tensors[t], lo, hi});
      }
      const Rewritten moved = fold_activations(original, ranges, true);
      const Rewritten plain = fold_activations(reference, ranges, true);
      EXPECT_EQ(moved.eight_bit, plain.eight_bit - 1);  // less the DepthToSpace moved
      EXPECT_EQ(run_blocks(moved.model, seed), run_blocks(plain.model, seed));
      const auto [lo, hi] = std::ranges::minmax(before);
      expect_steps(before, run_blocks(moved.model, seed), (hi - lo) / 255, true);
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
  // About ninety operators: the shifts between them are read as other zero points.
  EXPECT_GT(fold_activations(rec_bytes, ranges).eight_bit, 90);
  const std::string det_bytes = read(kDetectionModel);
  const auto det_ranges = detection_ranges(det_bytes);
  EXPECT_EQ(det_ranges.size(), with_range_outputs(det_bytes, true).tensors.size());
  EXPECT_GT(fold_activations(det_bytes, det_ranges, true).eight_bit, 100);
}

// An output head as the recognition model's ends: each step's features weighed against every
// class, a bias, and (or not) a softmax the graph answers. The classes' weights differ in size
// by a factor of twenty, as those of characters seen often and seldom do.
constexpr std::int64_t kSteps = 9, kFeatures = 32, kClasses = 40;

std::vector<float> head_weights() {
  std::vector<float> w(static_cast<std::size_t>(kFeatures * kClasses));
  for (std::size_t k = 0; k < static_cast<std::size_t>(kFeatures); ++k)
    for (std::size_t c = 0; c < static_cast<std::size_t>(kClasses); ++c)
      w[k * kClasses + c] = (0.05f + static_cast<float>(c % 8) / 7.0f) *
                            std::sin(0.7f * static_cast<float>(k) + 1.3f * static_cast<float>(c));
  return w;
}

std::vector<float> head_bias() { return pattern(kClasses, 0.4f, -1.2f); }

struct HeadVariant {
  bool softmax = true;
  bool bias_first = false;  // Add(b, x · W)
  bool product_also_out = false;
  bool bias_per_step = false;  // a bias of 1 × N, not N
};

std::string head_model(const HeadVariant& v) {
  const std::string sum = v.softmax ? "z" : "y";
  std::vector<std::string> nodes = {
      constant("W", {kFeatures, kClasses}, head_weights()),
      constant("b",
               v.bias_per_step ? std::vector<std::int64_t>{1, kClasses}
                               : std::vector<std::int64_t>{kClasses},
               head_bias()),
      node("MatMul", {"x", "W"}, {"m"}),
      node("Add",
           v.bias_first ? std::vector<std::string>{"b", "m"} : std::vector<std::string>{"m", "b"},
           {sum}),
  };
  if (v.softmax)
    nodes.push_back(node("Softmax", {"z"}, {"y"},
                         field(5, field(1, std::string("axis")) + field(3, std::uint64_t{2}) +
                                      field(20, std::uint64_t{2}))));
  std::string outputs = field(12, value_info("y", {1, kSteps, kClasses}));
  if (v.product_also_out) outputs += field(12, value_info("m", {1, kSteps, kClasses}));
  return model(nodes, field(11, value_info("x", {1, kSteps, kFeatures})), outputs, 9);
}

// The same head with its product done by hand in 8 bits, badly: weights in `levels` steps
// each side of zero, each class reading the weights of the class `shift` after it.
std::string broken_head(float levels, std::size_t shift) {
  const auto w = head_weights();
  std::vector<float> scales(kClasses);
  std::vector<std::int8_t> q(w.size());
  for (std::size_t c = 0; c < static_cast<std::size_t>(kClasses); ++c) {
    const std::size_t from = (c + shift) % kClasses;
    float largest = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kFeatures); ++k)
      largest = std::max(largest, std::abs(w[k * kClasses + from]));
    scales[c] = largest / levels;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kFeatures); ++k)
      q[k * kClasses + c] =
          static_cast<std::int8_t>(std::lround(w[k * kClasses + from] / scales[c]));
  }
  const std::vector<std::string> nodes = {
      constant("Q", {kFeatures, kClasses}, q, 3),
      constant("S", {kClasses}, scales),
      constant("Z", {kClasses}, std::vector<std::int8_t>(kClasses, 0), 3),
      constant("b", {kClasses}, head_bias()),
      node("DynamicQuantizeMatMul", {"x", "Q", "S", "Z", "b"}, {"z"},
           field(7, std::string("com.microsoft"))),
      node("Softmax", {"z"}, {"y"},
           field(5, field(1, std::string("axis")) + field(3, std::uint64_t{2}) +
                        field(20, std::uint64_t{2}))),
  };
  return model(nodes, field(11, value_info("x", {1, kSteps, kFeatures})),
               field(12, value_info("y", {1, kSteps, kClasses})), 9) +
         field(8, field(1, std::string("com.microsoft")) + field(2, std::uint64_t{1}));
}

// Features as hard swish leaves them: a little below zero, more above.
std::vector<float> head_run(const std::string& model) {
  std::vector<float> x(static_cast<std::size_t>(kSteps * kFeatures));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = -0.3f + 1.9f * (0.5f + 0.5f * std::sin(0.37f * static_cast<float>(i * i % 101)));
  return run_on(model, {1, kSteps, kFeatures}, std::move(x));
}

// What a reader takes from a head: each step's best class, and how far its answers stray.
struct HeadDifference {
  int best_changed = 0;  // steps whose best class differs
  float worst = 0;       // the largest difference of one answer
};

HeadDifference compare_heads(const std::vector<float>& a, const std::vector<float>& b) {
  HeadDifference d;
  if (a.size() != b.size() || a.size() != static_cast<std::size_t>(kSteps * kClasses)) {
    ADD_FAILURE() << a.size() << " against " << b.size() << " answers";
    return d;
  }
  for (std::size_t t = 0; t < static_cast<std::size_t>(kSteps); ++t) {
    const auto row_a = a.begin() + static_cast<std::ptrdiff_t>(t * kClasses);
    const auto row_b = b.begin() + static_cast<std::ptrdiff_t>(t * kClasses);
    d.best_changed += std::max_element(row_a, row_a + kClasses) - row_a !=
                      std::max_element(row_b, row_b + kClasses) - row_b;
  }
  for (std::size_t i = 0; i < a.size(); ++i) d.worst = std::max(d.worst, std::abs(a[i] - b[i]));
  return d;
}

// The head in 8 bits reads the same best class at every step, each probability within a
// hundredth (the logits within a few of the output's 8-bit steps); weights too coarse or
// read from the wrong class stray far further. Heads the rewrite cannot take, and bytes
// that are no model, are left as they came.
TEST(HeadRewrite, EightBitHeadKeepsEachStepsBestAndWrongQuantisationShows) {
  struct Case {
    const char* what;
    HeadVariant variant;
    int eight_bit;
  } cases[] = {
      {"softmax of x · W + b", {}, 1},
      {"x · W + b answered", {.softmax = false}, 1},
      {"the bias added first", {.bias_first = true}, 1},
      {"the product also answered", {.product_also_out = true}, 0},
      {"a bias of another shape", {.bias_per_step = true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = head_model(c.variant);
    const Rewritten eight = head_in_eight_bits(original);
    EXPECT_EQ(eight.eight_bit, c.eight_bit);
    EXPECT_EQ(eight.model == original, c.eight_bit == 0);
    const auto before = head_run(original);
    const HeadDifference d = compare_heads(before, head_run(eight.model));
    EXPECT_EQ(d.best_changed, 0);
    if (c.variant.softmax) {
      EXPECT_LE(d.worst, 0.01f);
    } else {
      const auto [lo, hi] = std::ranges::minmax(before);
      EXPECT_LE(d.worst, 4 * (hi - lo) / 255) << d.worst / ((hi - lo) / 255) << " steps";
    }
  }
  for (const std::string& bytes : {std::string("not a model"), std::string()})
    EXPECT_EQ(head_in_eight_bits(bytes).model, bytes);
  const auto floats = head_run(head_model({}));
  for (const auto& [what, levels, shift] :
       {std::tuple{"weights in 15 steps", 7.0f, std::size_t{0}},
        std::tuple{"each class reading the next one's weights", 127.0f, std::size_t{1}}}) {
    SCOPED_TRACE(what);
    const HeadDifference d = compare_heads(floats, head_run(broken_head(levels, shift)));
    EXPECT_GT(d.worst, 0.04f);
  }
}

// The installed recognition model as the recogniser loads it, its backbone in 8 bits, with
// and without its head in 8 bits: loaded by the runtime (a failure would quietly send the
// recogniser back to floats), the same character at every step of a real line, and each
// probability close.
TEST(HeadRewrite, TheInstalledRecognitionModelReadsALineAlike) {
  const std::string original = installed_recognition_model();
  const std::string backbone = fold_activations(original, recognition_ranges(original)).model;
  const Rewritten head = head_in_eight_bits(backbone);
  ASSERT_EQ(head.eight_bit, 1);

  auto pipeline = OcrPipeline::build(weights() / kDetectionModel, weights() / kRecognitionModel,
                                     weights() / kCharacterList);
  ASSERT_TRUE(pipeline) << pipeline.error();
  const auto picture = decode_rgb(ingest::testing::rendered_text(
      {"Invoice 2024-117: total due 1,284.50 EUR by 30 June."}, {.width = 900, .height = 80}));
  ASSERT_TRUE(picture);
  auto lines = pipeline->line_inputs(*picture);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  auto rt = Runtime::get();
  ASSERT_TRUE(rt) << rt.error();
  std::vector<std::vector<float>> answers;
  std::int64_t steps = 0, classes = 0;
  for (const std::string* model : {&backbone, &head.model}) {
    auto session = Session::from_bytes(**rt, *model, 1);
    ASSERT_TRUE(session) << session.error();
    LineInput line = lines->front();
    auto out = session->run(line.shape, line.values);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->shape.size(), 3u);
    steps = out->shape[1];
    classes = out->shape[2];
    answers.emplace_back(out->values.begin(), out->values.end());
  }
  ASSERT_GT(steps, 20);
  float worst = 0;
  for (std::int64_t t = 0; t < steps; ++t) {
    const auto row = [&](int k) { return answers[k].begin() + t * classes; };
    EXPECT_EQ(std::max_element(row(0), row(0) + classes) - row(0),
              std::max_element(row(1), row(1) + classes) - row(1))
        << "step " << t;
    for (std::int64_t c = 0; c < classes; ++c)
      worst = std::max(worst, std::abs(row(0)[c] - row(1)[c]));
  }
  // Where blank and a character nearly tie, 8-bit steps move both by up to about a tenth
  // (0.07 on this line, 0.09 at most over the benchmark's pages); a wrong scale or a lost
  // bias moves far more, and changes the best characters besides.
  EXPECT_LE(worst, 0.15f);
}

}  // namespace
}  // namespace parimonde::ingest::onnx

/*
 * Turns a model's closing float matrix product and bias into one 8-bit operator. find_head
 * searches back from the graph's outputs and names the two nodes by index; head_in_eight_bits then
 * turns the weights into bytes, rewrites the Add in place, marks the MatMul dead and writes the
 * model out again. The opened graph holds views into the `model` string, so that string must stay
 * alive and unmoved until the writing is done. A model that does not fit comes back as it was
 * given.
 */
#include "ingest/pictures/head_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "ingest/pictures/model_graph.hpp"

namespace parimonde::ingest::onnx {
using namespace graph;
namespace {

// Weights are unsigned, zero at 128, and take 127 steps each side of it: with signed
// weights the runtime's kernels for processors without VNNI add pairs of 8-bit products in
// 16 bits, which two products of 255 and 127 overflow. Here both run as fast.
constexpr long kWeightSteps = 127;
constexpr std::uint8_t kWeightZero = 128;

// The product and bias the graph answers, through a softmax or not.
struct Head {
  std::size_t product = 0, bias = 0;  // the MatMul and the Add
  std::string x, w, b;
  Floats weights;
};

std::optional<Head> find_head(Graph& g) {
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& last = g.nodes[i];
    if (last.dead || last.outputs.size() != 1 || !g.outputs.contains(last.outputs[0])) continue;
    const Node* add = &last;
    if (last.op == "Softmax") {
      const auto at = last.inputs.size() == 1 ? g.producer.find(last.inputs[0]) : g.producer.end();
      if (at == g.producer.end() || g.uses[last.inputs[0]] != 1) continue;
      add = &g.nodes[at->second];
    }
    if (add->op != "Add" || add->inputs.size() != 2 || add->outputs.size() != 1) continue;
    // Addition commutes, so the constant bias may be either input and both are tried.
    for (int side = 0; side < 2; ++side) {
      const std::string& sum = add->inputs[side];
      const auto b = g.constant(add->inputs[1 - side]);
      const auto at = g.producer.find(sum);
      // The product may have no other reader and may not be a graph output, since the MatMul that
      // writes it is about to go.
      if (!b || at == g.producer.end() || g.uses[sum] != 1) continue;
      const Node& mul = g.nodes[at->second];
      if (mul.dead || mul.op != "MatMul" || mul.inputs.size() != 2 || mul.outputs.size() != 1 ||
          g.constant(mul.inputs[0]))
        continue;
      auto w = g.constant(mul.inputs[1]);
      if (!w || w->dims.size() != 2 || w->dims[0] <= 0 || w->dims[1] <= 0) continue;
      if (b->dims != std::vector<std::int64_t>{w->dims[1]}) continue;
      return Head{at->second,
                  static_cast<std::size_t>(add - g.nodes.data()),
                  mul.inputs[0],
                  mul.inputs[1],
                  add->inputs[1 - side],
                  std::move(*w)};
    }
  }
  return std::nullopt;
}

}  // namespace

Rewritten head_in_eight_bits(std::string model) {
  auto opened = open_model(model);
  if (!opened) return {std::move(model)};
  Graph& g = opened->g;
  auto head = find_head(g);
  if (!head) return {std::move(model)};
  const auto rows = static_cast<std::size_t>(head->weights.dims[0]);
  const auto columns = static_cast<std::size_t>(head->weights.dims[1]);
  const std::vector<float>& w = head->weights.values;
  std::vector<float> scales(columns);
  std::vector<std::uint8_t> weights(rows * columns);
  for (std::size_t c = 0; c < columns; ++c) {
    float largest = 0;
    for (std::size_t r = 0; r < rows; ++r)
      largest = std::max(largest, std::abs(w[r * columns + c]));
    if (!std::isfinite(largest)) return {std::move(model)};
    // With a largest weight of 2.54 a step is 0.02, and a weight of -1.0 becomes 128 - 50 = 78. A
    // column of zeros would divide by zero, so it takes a scale of 1 and every byte is 128.
    scales[c] = largest > 0 ? largest / kWeightSteps : 1.0f;
    for (std::size_t r = 0; r < rows; ++r)
      weights[r * columns + c] = static_cast<std::uint8_t>(
          kWeightZero +
          std::clamp(std::lround(w[r * columns + c] / scales[c]), -kWeightSteps, kWeightSteps));
  }
  Node& product = g.nodes[head->product];
  Node& bias = g.nodes[head->bias];
  const std::string stem = bias.outputs[0];
  const std::vector<std::int64_t> per_column{static_cast<std::int64_t>(columns)};
  // The Add is the node kept because its output name is what the softmax or the graph's caller
  // reads. It also stands after whatever writes x, so the order of nodes still holds.
  bias.op = "DynamicQuantizeMatMul";
  bias.inputs = {
      head->x, g.add_constant(stem, head->weights.dims, kUint8Type, weights),
      g.add_constant(stem, per_column, kFloatType, scales),
      g.add_constant(stem, per_column, kUint8Type, std::vector<std::uint8_t>(columns, kWeightZero)),
      head->b};
  std::erase_if(bias.rest, [](const Field& f) { return f.number == kNodeDomain; });
  bias.rest.push_back({kNodeDomain, 2, 0, kEightBitDomain});
  product.dead = true;
  // The float weights' own node goes too, but only when this product was its one reader.
  if (const auto at = g.producer.find(head->w); at != g.producer.end() && g.uses[head->w] == 1)
    g.nodes[at->second].dead = true;
  return {written(*opened, {}, !imports_eight_bit_domain(*opened)), 0, 0, 1};
}

}  // namespace parimonde::ingest::onnx

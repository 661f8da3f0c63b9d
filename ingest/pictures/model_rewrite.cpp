#include "ingest/pictures/model_rewrite.hpp"
#include "ingest/pictures/model_graph.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace parimonde::ingest::onnx {
using namespace graph;
namespace {

// The bias of a node whose constant bias, if any, is input `at`: zeros without one, none
// when it is not a constant of `channels` values.
std::optional<std::vector<float>> bias_of(const Graph& g, const Node& n, std::size_t at,
                                          std::size_t channels) {
  if (n.inputs.size() <= at) return std::vector<float>(channels, 0.0f);
  auto b = g.constant(n.inputs[at]);
  if (!b || b->values.size() != channels) return std::nullopt;
  return std::move(b->values);
}

// A BatchNormalization reading `from` over `channels` channels with constant statistics, as
// the scale γ/√(σ² + ε) and shift β − μ·γ/√(σ² + ε) of each channel.
struct Normalisation {
  std::vector<float> scale, shift;
};
std::optional<Normalisation> normalisation(const Graph& g, const Node* bn, const std::string& from,
                                           std::size_t channels) {
  if (!bn || bn->op != "BatchNormalization" || bn->inputs.size() != 5 || bn->inputs[0] != from ||
      bn->outputs.size() != 1)
    return std::nullopt;
  std::vector<std::vector<float>> given;  // γ, β, μ, σ²
  for (std::size_t i = 1; i < 5; ++i) {
    auto v = g.constant(bn->inputs[i]);
    if (!v || v->values.size() != channels) return std::nullopt;
    given.push_back(std::move(v->values));
  }
  const double epsilon = float_attribute(*bn, "epsilon").value_or(1e-5f);
  Normalisation out{std::vector<float>(channels), std::vector<float>(channels)};
  for (std::size_t o = 0; o < channels; ++o) {
    const double k = given[0][o] / std::sqrt(static_cast<double>(given[3][o]) + epsilon);
    if (!std::isfinite(k)) return std::nullopt;
    out.scale[o] = static_cast<float>(k);
    out.shift[o] = static_cast<float>(given[1][o] - given[2][o] * k);
  }
  return out;
}

// Conv → Mul by s → Add b becomes one Conv with weights s·W and bias s·B + b.
int fold_scale_and_shift(Graph& g) {
  int folded = 0;
  for (auto& conv : g.nodes) {
    if (conv.dead || conv.op != "Conv" || conv.outputs.size() != 1 || conv.inputs.size() < 2)
      continue;
    Node* mul = g.sole_reader(conv.outputs[0]);
    if (!mul || mul->op != "Mul" || mul->outputs.size() != 1) continue;
    const auto s = g.scalar_beside(*mul, conv.outputs[0]);
    Node* add = s ? g.sole_reader(mul->outputs[0]) : nullptr;
    if (!add || add->op != "Add" || add->outputs.size() != 1) continue;
    const auto b = g.scalar_beside(*add, mul->outputs[0]);
    auto weights = b ? g.constant(conv.inputs[1]) : std::nullopt;
    if (!weights || weights->dims.empty() || weights->dims[0] <= 0) continue;
    const auto out_channels = static_cast<std::size_t>(weights->dims[0]);
    auto given = bias_of(g, conv, 2, out_channels);
    if (!given) continue;
    Floats bias{{weights->dims[0]}, std::move(*given)};
    for (auto& w : weights->values) w *= *s;
    for (auto& v : bias.values) v = v * *s + *b;
    const std::string stem = conv.outputs[0];
    conv.inputs = {conv.inputs[0], g.add_constant(stem, *weights), g.add_constant(stem, bias)};
    conv.outputs = add->outputs;
    mul->dead = add->dead = true;
    ++folded;
  }
  return folded;
}

// Conv → BatchNormalization becomes one Conv: each output channel's weights times
// γ/√(σ² + ε), its bias (B − μ)·γ/√(σ² + ε) + β. The runtime does the same for a float model,
// but not once the convolution runs in 8 bits, where the normalisation would be a float
// pass over the map with conversions on either side.
int fold_batch_norm(Graph& g) {
  int folded = 0;
  for (auto& conv : g.nodes) {
    if (conv.dead || conv.op != "Conv" || conv.outputs.size() != 1 || conv.inputs.size() < 2)
      continue;
    auto weights = g.constant(conv.inputs[1]);
    if (!weights || weights->dims.empty() || weights->dims[0] <= 0) continue;
    const auto out_channels = static_cast<std::size_t>(weights->dims[0]);
    Node* bn = g.sole_reader(conv.outputs[0]);
    const auto norm = normalisation(g, bn, conv.outputs[0], out_channels);
    auto given = norm ? bias_of(g, conv, 2, out_channels) : std::nullopt;
    if (!given) continue;
    Floats bias{{weights->dims[0]}, std::move(*given)};
    const std::size_t each = weights->values.size() / out_channels;
    for (std::size_t o = 0; o < out_channels; ++o) {
      for (std::size_t i = 0; i < each; ++i) weights->values[o * each + i] *= norm->scale[o];
      bias.values[o] = bias.values[o] * norm->scale[o] + norm->shift[o];
    }
    const std::string stem = conv.outputs[0];
    conv.inputs = {conv.inputs[0], g.add_constant(stem, *weights), g.add_constant(stem, bias)};
    conv.outputs = bn->outputs;
    bn->dead = true;
    ++folded;
  }
  return folded;
}

// The integers of an attribute's list, packed or not.
std::vector<std::int64_t> ints_of(const std::vector<Field>& attr) {
  std::vector<std::int64_t> out;
  for (const auto& v : attr) {
    if (v.number == 8 && v.wire == 0) out.push_back(static_cast<std::int64_t>(v.value));
    if (v.number == 8 && v.wire == 2)
      for (std::string_view packed = v.bytes; !packed.empty();) {
        std::uint64_t i = 0;
        if (!take_varint(packed, i)) return {};
        out.push_back(static_cast<std::int64_t>(i));
      }
  }
  return out;
}

// The block side of a transposed convolution whose square kernel is as large as its stride,
// without padding, dilation or groups: each input pixel then makes its own k × k block of
// output and no two blocks overlap. None for any other.
std::optional<std::int64_t> block_side(const Node& n) {
  std::vector<std::int64_t> kernel, strides;
  for (const auto& f : n.rest) {
    if (f.number != kAttribute) continue;
    auto a = attribute(f);
    if (!a) return std::nullopt;
    const auto ints = ints_of(a->second);
    const auto all = [&](std::int64_t v) {
      return std::ranges::all_of(ints, [&](auto i) { return i == v; });
    };
    if (a->first == "kernel_shape")
      kernel = ints;
    else if (a->first == "strides")
      strides = ints;
    else if (a->first == "group")
      for (const auto& v : a->second) {
        if (v.number == kAttrInt && v.value != 1) return std::nullopt;
      }
    else if (!((a->first == "pads" && all(0)) || (a->first == "dilations" && all(1))))
      return std::nullopt;  // output padding or shape, automatic padding, or anything unknown
  }
  if (kernel.size() != 2 || kernel != strides || kernel[0] != kernel[1] || kernel[0] < 1)
    return std::nullopt;
  return kernel[0];
}

// A transposed convolution of block side k over C channels becomes a 1 × 1 convolution to
// k²·C channels and a DepthToSpace that lays each pixel's k² values out as its block: the
// same sums, but a convolution the runtime runs in its blocked layout (and, given ranges, in
// 8 bits), and none of the transposed form's column buffer, as large as its output. A
// constant shift per channel and a batch normalisation after it fold into that convolution,
// and a Relu after them moves before the DepthToSpace, which only moves values.
int unfold_transposed(Graph& g) {
  int unfolded = 0;
  for (std::size_t at = 0; at < g.nodes.size(); ++at) {
    Node& t = g.nodes[at];
    if (t.dead || t.op != "ConvTranspose" || t.outputs.size() != 1 || t.inputs.size() < 2 ||
        t.inputs.size() > 3)
      continue;
    const auto k = block_side(t);
    auto w = k ? g.constant(t.inputs[1]) : std::nullopt;
    if (!w || w->dims.size() != 4 || w->dims[2] != *k || w->dims[3] != *k || w->dims[0] <= 0 ||
        w->dims[1] <= 0)
      continue;
    const auto in_channels = static_cast<std::size_t>(w->dims[0]);
    const auto out_channels = static_cast<std::size_t>(w->dims[1]);
    const auto block = static_cast<std::size_t>(*k * *k);
    auto given = bias_of(g, t, 2, out_channels);
    if (!given) continue;
    std::vector<float> bias = std::move(*given);
    std::vector<float> scale(out_channels, 1.0f);
    std::string last = t.outputs[0];
    std::vector<Node*> taken;
    // A shift per channel: [C, 1, 1] or [1, C, 1, 1] (or one number) against the map.
    if (Node* add = g.sole_reader(last);
        add && add->op == "Add" && add->inputs.size() == 2 && add->outputs.size() == 1) {
      const std::string& other = add->inputs[0] == last ? add->inputs[1] : add->inputs[0];
      const auto b = other != last ? g.constant(other) : std::nullopt;
      const bool per_channel = b && b->values.size() == out_channels &&
                               (b->dims == std::vector<std::int64_t>{w->dims[1], 1, 1} ||
                                b->dims == std::vector<std::int64_t>{1, w->dims[1], 1, 1});
      if (b && (per_channel || b->values.size() == 1)) {
        for (std::size_t o = 0; o < out_channels; ++o) bias[o] += b->values[per_channel ? o : 0];
        last = add->outputs[0];
        taken.push_back(add);
      }
    }
    Node* bn = g.sole_reader(last);
    if (const auto norm = normalisation(g, bn, last, out_channels)) {
      for (std::size_t o = 0; o < out_channels; ++o)
        bias[o] = bias[o] * norm->scale[o] + norm->shift[o];
      scale = norm->scale;
      last = bn->outputs[0];
      taken.push_back(bn);
    }
    // Output channel (i·k + j)·C + o is the block's pixel (i, j) of channel o, as DepthToSpace
    // reads them in its default order, the one every version of it knows.
    Floats weights{{w->dims[1] * *k * *k, w->dims[0], 1, 1},
                   std::vector<float>(out_channels * block * in_channels)};
    Floats shifts{{w->dims[1] * *k * *k}, std::vector<float>(out_channels * block)};
    for (std::size_t o = 0; o < out_channels; ++o)
      for (std::size_t p = 0; p < block; ++p) {
        shifts.values[p * out_channels + o] = bias[o];
        for (std::size_t c = 0; c < in_channels; ++c)
          weights.values[(p * out_channels + o) * in_channels + c] =
              w->values[(c * out_channels + o) * block + p] * scale[o];
      }
    for (Node* n : taken) n->dead = true;
    const std::string stem = t.outputs[0];
    const std::string spread = stem + ".blocks";
    Node conv;
    conv.op = "Conv";
    conv.inputs = {t.inputs[0], g.add_constant(stem, weights), g.add_constant(stem, shifts)};
    conv.outputs = {spread};
    for (const auto& f : t.rest)
      if (f.number == 3) conv.rest.push_back(f);  // the node's name
    Node d2s;
    d2s.op = "DepthToSpace";
    d2s.inputs = {spread};
    d2s.outputs = {last};
    d2s.rest = {g.new_attribute("blocksize", *k)};
    std::size_t place = at + 1;
    if (Node* relu = g.sole_reader(last);
        relu && relu->op == "Relu" && relu->inputs.size() == 1 && relu->outputs.size() == 1) {
      relu->inputs = {spread};
      d2s.inputs = {spread + ".relu"};
      d2s.outputs = relu->outputs;
      relu->outputs = d2s.inputs;
      place = static_cast<std::size_t>(relu - g.nodes.data()) + 1;
    }
    g.nodes[at] = std::move(conv);
    g.nodes.insert(g.nodes.begin() + static_cast<std::ptrdiff_t>(place), std::move(d2s));
    g.index();
    ++unfolded;
  }
  return unfolded;
}

// Whether a convolution is 1 × 1 over whole pixels: every attribute it has is one that
// changes nothing (unit kernel, strides and dilations, no padding, one group).
bool pointwise(const Node& conv) {
  for (const auto& f : conv.rest) {
    if (f.number != kAttribute) continue;
    auto a = attribute(f);
    if (!a) return false;
    const auto ints = ints_of(a->second);
    const auto all = [&](std::int64_t v) {
      return std::ranges::all_of(ints, [&](auto i) { return i == v; });
    };
    const bool neutral =
        ((a->first == "kernel_shape" || a->first == "strides" || a->first == "dilations") &&
         all(1)) ||
        (a->first == "pads" && all(0)) || (a->first == "group" && int_attribute(conv, "group") == 1);
    if (!neutral) return false;
  }
  return true;
}

// The block side of a DepthToSpace in its default order, the only one laid out as below.
std::optional<std::int64_t> depth_block(const Node& n) {
  if (n.dead || n.op != "DepthToSpace" || n.inputs.size() != 1 || n.outputs.size() != 1)
    return std::nullopt;
  for (const auto& f : n.rest) {
    if (f.number != kAttribute) continue;
    auto a = attribute(f);
    if (!a) return std::nullopt;
    if (a->first == "mode") {
      for (const auto& v : a->second)
        if (v.number == 4 && v.wire == 2 && v.bytes != "DCR") return std::nullopt;
    } else if (a->first != "blocksize") {
      return std::nullopt;
    }
  }
  const auto k = int_attribute(n, "blocksize");
  return k && *k >= 1 ? k : std::nullopt;
}

// DepthToSpace by k₁, a 1 × 1 convolution and DepthToSpace by k₂ become the convolution
// over the map before the first, to k₁² times its channels, and one DepthToSpace by k₁·k₂.
// Each of the k₁² pixels a block spreads to is convolved by its own copy of the weights
// (zeros elsewhere), so every sum is the same, over a map k₁² times smaller, and the
// first DepthToSpace, the slowest of detection's head, goes with the map it wrote. The
// convolution keeps its answer's name: its values, and so its measured range, are the same.
int blocks_after_pointwise(Graph& g) {
  int moved = 0;
  for (auto& first : g.nodes) {
    const auto k1 = depth_block(first);
    Node* conv = k1 ? g.sole_reader(first.outputs[0]) : nullptr;
    if (!conv || conv->op != "Conv" || conv->inputs.size() < 2 || conv->inputs.size() > 3 ||
        conv->inputs[0] != first.outputs[0] || conv->outputs.size() != 1 || !pointwise(*conv))
      continue;
    Node* second = g.sole_reader(conv->outputs[0]);
    const auto k2 = second ? depth_block(*second) : std::nullopt;
    auto w = k2 ? g.constant(conv->inputs[1]) : std::nullopt;
    if (!w || w->dims.size() != 4 || w->dims[0] <= 0 || w->dims[1] <= 0 || w->dims[2] != 1 ||
        w->dims[3] != 1 || w->dims[0] % (*k2 * *k2) != 0)
      continue;
    const auto out = static_cast<std::size_t>(w->dims[0]);
    const auto in = static_cast<std::size_t>(w->dims[1]);
    auto bias = bias_of(g, *conv, 2, out);
    if (!bias) continue;
    const auto a1 = static_cast<std::size_t>(*k1), a2 = static_cast<std::size_t>(*k2);
    const std::size_t side = a1 * a2, each = out / (a2 * a2);  // channels a pixel ends with
    // Pixel (i, j) of the first block and (a, b) of the second land at (k₂i + a, k₂j + b) of
    // the joint block; both read channels in DepthToSpace's default order.
    Floats weights{{w->dims[0] * *k1 * *k1, w->dims[1] * *k1 * *k1, 1, 1},
                   std::vector<float>(out * a1 * a1 * in * a1 * a1, 0.0f)};
    Floats shifts{{w->dims[0] * *k1 * *k1}, std::vector<float>(out * a1 * a1)};
    for (std::size_t i = 0; i < a1; ++i)
      for (std::size_t j = 0; j < a1; ++j)
        for (std::size_t a = 0; a < a2; ++a)
          for (std::size_t b = 0; b < a2; ++b)
            for (std::size_t q = 0; q < each; ++q) {
              const std::size_t to = ((a2 * i + a) * side + a2 * j + b) * each + q;
              const std::size_t from = (a * a2 + b) * each + q;
              shifts.values[to] = (*bias)[from];
              for (std::size_t c = 0; c < in; ++c)
                weights.values[to * in * a1 * a1 + (i * a1 + j) * in + c] =
                    w->values[from * in + c];
            }
    const std::string stem = conv->outputs[0];
    conv->inputs = {first.inputs[0], g.add_constant(stem, weights), g.add_constant(stem, shifts)};
    second->rest = {g.new_attribute("blocksize", static_cast<std::int64_t>(side))};
    first.dead = true;
    g.index();
    ++moved;
  }
  return moved;
}

// Whether a convolution reads no padding: no pads but zeros, and no automatic padding.
bool unpadded(const Node& conv) {
  for (const auto& f : conv.rest) {
    auto a = attribute(f);
    if (!a) continue;
    for (const auto& v : a->second) {
      if (a->first == "auto_pad" && v.number == 4 && v.bytes != "NOTSET" && v.bytes != "VALID")
        return false;
      if (a->first != "pads") continue;
      if (v.number == 8 && v.wire == 0 && v.value != 0) return false;
      if (v.number == 8 && v.wire == 2)
        for (std::string_view packed = v.bytes; !packed.empty();) {
          std::uint64_t p = 0;
          if (!take_varint(packed, p) || p != 0) return false;
        }
    }
  }
  return true;
}

// s·h + b read only by a convolution becomes h + b/s read by one with weights s·W: the
// padding is zeros either way. Without padding the convolution takes b/s into its bias too
// (each output adds b/s times the sum of its weights) and the Add goes.
int fold_into_next(Graph& g) {
  int folded = 0;
  for (auto& mul : g.nodes) {
    if (mul.dead || mul.op != "Mul" || mul.inputs.size() != 2 || mul.outputs.size() != 1) continue;
    const std::string h = mul.inputs[g.constant(mul.inputs[0]) ? 1 : 0];
    const auto s = g.scalar_beside(mul, h);
    if (!s || *s == 0.0f || !std::isfinite(1.0f / *s)) continue;
    Node* add = g.sole_reader(mul.outputs[0]);
    if (!add || add->dead || add->op != "Add" || add->outputs.size() != 1) continue;
    const auto b = g.scalar_beside(*add, mul.outputs[0]);
    Node* conv = b ? g.sole_reader(add->outputs[0]) : nullptr;
    if (!conv || conv->dead || conv->op != "Conv" || conv->inputs.size() < 2 ||
        conv->inputs[0] != add->outputs[0] || conv->outputs.size() != 1)
      continue;
    auto weights = g.constant(conv->inputs[1]);
    if (!weights || weights->dims.empty() || weights->dims[0] <= 0) continue;
    const auto out_channels = static_cast<std::size_t>(weights->dims[0]);
    const bool padded = !unpadded(*conv);
    Floats bias{{weights->dims[0]}, std::vector<float>(out_channels, 0.0f)};
    if (conv->inputs.size() > 2) {
      auto given = g.constant(conv->inputs[2]);
      if (!given || given->values.size() != out_channels) continue;
      bias.values = std::move(given->values);
    }
    for (auto& w : weights->values) w *= *s;
    const float shift = *b / *s;
    const std::string stem = conv->outputs[0];
    const std::string w = g.add_constant(stem, *weights);
    mul.dead = true;
    const auto group = int_attribute(*conv, "group").value_or(1);
    if (padded && weights->dims.size() == 4 && weights->dims[1] > 0 && group > 0) {
      g.make_channel_shift(*add, h, weights->dims[1] * group, shift);
      conv->inputs[1] = w;
    } else if (padded) {
      add->inputs = {h, g.add_constant(stem, {{1}, {shift}})};
      conv->inputs[1] = w;
    } else {
      const std::size_t each = weights->values.size() / out_channels;
      for (std::size_t o = 0; o < out_channels; ++o) {
        double sum = 0;
        for (std::size_t k = 0; k < each; ++k) sum += weights->values[o * each + k];
        bias.values[o] += static_cast<float>(sum * shift);
      }
      conv->inputs = {h, w, g.add_constant(stem, bias)};
      add->dead = true;
    }
    ++folded;
  }
  return folded;
}

bool clip_is(const Graph& g, const Node& clip, float lo, float hi) {
  if (clip.inputs.size() == 1)
    return float_attribute(clip, "min") == lo && float_attribute(clip, "max") == hi;
  if (clip.inputs.size() != 3) return false;
  const auto a = g.constant(clip.inputs[1]), b = g.constant(clip.inputs[2]);
  return a && b && a->values == std::vector<float>{lo} && b->values == std::vector<float>{hi};
}

// x · clip(x + 3, 0, 6) / 6 becomes x · HardSigmoid(x) with alpha 1/6 and beta 1/2.
int merge_hard_swish(Graph& g) {
  int merged = 0;
  for (auto& add : g.nodes) {
    if (add.dead || add.op != "Add" || add.inputs.size() != 2 || add.outputs.size() != 1) continue;
    const bool first_constant = g.constant(add.inputs[0]).has_value();
    const std::string x = add.inputs[first_constant ? 1 : 0];
    if (g.scalar_beside(add, x) != 3.0f) continue;
    Node* clip = g.sole_reader(add.outputs[0]);
    if (!clip || clip->op != "Clip" || clip->inputs.empty() || clip->inputs[0] != add.outputs[0] ||
        clip->outputs.size() != 1 || !clip_is(g, *clip, 0.0f, 6.0f))
      continue;
    Node* mul = g.sole_reader(clip->outputs[0]);
    if (!mul || mul->op != "Mul" || mul->outputs.size() != 1 || mul->inputs.size() != 2 ||
        std::ranges::count(mul->inputs, x) != 1)
      continue;
    Node* div = g.sole_reader(mul->outputs[0]);
    if (!div || div->op != "Div" || div->inputs.size() != 2 || div->inputs[0] != mul->outputs[0] ||
        g.scalar_beside(*div, mul->outputs[0]) != 6.0f)
      continue;
    const std::string gate = add.outputs[0] + ".gate";
    const auto hard_sigmoid = [&](Node& n) {
      std::vector<Field> rest;
      for (const auto& f : n.rest)
        if (f.number == 3) rest.push_back(f);  // the node's name
      rest.push_back(g.new_attribute("alpha", 1.0f / 6.0f));
      rest.push_back(g.new_attribute("beta", 0.5f));
      n.op = "HardSigmoid";
      n.rest = std::move(rest);
      n.outputs = {gate};
    };
    if (const auto channels = g.channels(x)) {
      // Read through a convolution that passes x on unchanged, the gate becomes that
      // convolution's own activation, and the runtime keeps x, the gate and their product
      // in its blocked layout: HardSigmoid alone has no blocked form, and x was copied out
      // of that layout and back for every activation of the model.
      const std::string copy = add.outputs[0] + ".copy";
      g.make_channel_shift(add, x, *channels, 0.0f);
      add.outputs = {copy};
      hard_sigmoid(*clip);
      clip->inputs = {copy};
    } else {
      hard_sigmoid(add);
      add.inputs = {x};
      clip->dead = true;
    }
    mul->inputs = {x, gate};
    mul->outputs = div->outputs;
    div->dead = true;
    ++merged;
  }
  return merged;
}

// The 8-bit form. Each convolution with constant weights, each hard sigmoid gate made by
// one and each product with such a gate is spelt as the runtime's 8-bit operator: weights
// per output channel, symmetric; activations unsigned, spanning the range the tensor was
// measured to take. A gate reads the convolution's 8-bit answer directly: alpha and beta go
// into the weights and bias, and rounding to [0, 1] in steps of 1/255 is the clip; a gate
// on a pass-through is an 8-bit addition instead. Between 8-bit operators nothing goes back
// to floats; where a float operator reads or writes such a tensor, it is converted there.
// A scale and shift between a product and the next 8-bit operator are read as another
// scale and zero of the product's bytes, and the global pools after them run in 8 bits; one
// that cannot be, an 8-bit operator's answer scaled and shifted into measured steps, is an
// 8-bit addition.

// value = scale · (q − zero)
struct Steps {
  float scale = 1;
  std::uint8_t zero = 0;
};

std::optional<Steps> steps_spanning(float lo, float hi) {
  lo = std::min(lo, 0.0f);
  hi = std::max(hi, 0.0f);
  const float span = hi - lo;
  if (!std::isfinite(span) || !(span > 0)) return std::nullopt;
  const float scale = span / 255.0f;
  return Steps{scale, static_cast<std::uint8_t>(std::clamp(std::lround(-lo / scale), 0L, 255L))};
}

constexpr Steps kGateSteps{1.0f / 255.0f, 0};

struct Candidate {
  std::size_t node = 0;               // a Conv, a Mul, or one of the neck's operators below
  std::optional<std::size_t> gate;    // the HardSigmoid a Conv's answer goes to alone
  std::vector<std::string> measured;  // tensors whose ranges it needs
  std::optional<std::size_t> relu;    // the Relu a Conv's answer goes to alone
  std::vector<std::size_t> affine{};  // a chain of scalar Mul and Add nodes, `node` first
};

// The tensors the candidates write, each its last node's answer.
std::set<std::string, std::less<>> answers(const Graph& g, const std::vector<Candidate>& in) {
  std::set<std::string, std::less<>> out;
  for (const auto& c : in) {
    const std::size_t last = c.gate              ? *c.gate
                             : c.relu            ? *c.relu
                             : !c.affine.empty() ? c.affine.back()
                                                 : c.node;
    out.insert(g.nodes[last].outputs[0]);
  }
  return out;
}

// The tensor a Mul by a positive constant, or an Add of a constant, applies that one number
// to, and the number.
std::optional<std::pair<std::string, float>> scalar_step(const Graph& g, const Node& n) {
  if (n.dead || (n.op != "Mul" && n.op != "Add") || n.inputs.size() != 2 || n.outputs.size() != 1)
    return std::nullopt;
  const std::string& x = g.constant(n.inputs[0]) ? n.inputs[1] : n.inputs[0];
  const auto k = g.constant(x) ? std::nullopt : g.scalar_beside(n, x);
  if (!k || !std::isfinite(*k) || (n.op == "Mul" && !(*k > 0))) return std::nullopt;
  return std::pair{x, *k};
}

// Chains of scalar scales and shifts of what another candidate writes, each step's answer
// read only by the next, taken whole from their first step.
void affine_candidates(Graph& g, std::vector<Candidate>& out) {
  const auto eight_bit = answers(g, out);
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const auto first = scalar_step(g, g.nodes[i]);
    if (!first || !eight_bit.contains(first->first)) continue;
    const std::string& x = first->first;
    if (const auto p = g.producer.find(x);
        p != g.producer.end() && g.uses[x] == 1 && scalar_step(g, g.nodes[p->second]))
      continue;
    Candidate c{i, std::nullopt, {x}, std::nullopt, {i}};
    for (std::string t = g.nodes[i].outputs[0]; !g.outputs.contains(t);) {
      const Node* next = g.sole_reader(t);
      const auto step = next ? scalar_step(g, *next) : std::nullopt;
      if (!step || step->first != t) break;
      c.affine.push_back(static_cast<std::size_t>(next - g.nodes.data()));
      t = next->outputs[0];
    }
    out.push_back(std::move(c));
  }
}

// A nearest-neighbour Resize and a DepthToSpace only move values, so in 8 bits their answer
// keeps its input's steps and needs no range of its own.
bool moves_values_only(const Graph& g, const Node& n) {
  if (n.inputs.empty() || n.outputs.size() != 1 || g.constant(n.inputs[0])) return false;
  if (n.op == "DepthToSpace") return n.inputs.size() == 1;
  if (n.op != "Resize") return false;
  for (const auto& f : n.rest) {
    auto a = attribute(f);
    if (!a || a->first != "mode") continue;
    for (const auto& v : a->second)
      if (v.number == 4 && v.wire == 2 && v.bytes != "nearest") return false;  // AttributeProto.s
  }
  return true;
}

// The detection model's neck: feature maps upsampled (Resize), summed (Add) and stacked
// (Concat) between its 8-bit convolutions. Each has an 8-bit form; without them every map
// there went to floats and back. Sums and stacks are taken only where every input comes
// from an 8-bit operator, so that none adds conversions of its own.
void neck_candidates(Graph& g, std::vector<Candidate>& out) {
  std::set<std::string, std::less<>> eight_bit = answers(g, out), moved;
  const auto from_eight_bit = [&](const Node& n) {
    return std::ranges::all_of(n.inputs, [&](const auto& in) { return eight_bit.contains(in); });
  };
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {  // in order: each reads what came before
    const Node& n = g.nodes[i];
    if (n.dead) continue;
    if (moves_values_only(g, n)) {
      if (!eight_bit.contains(n.inputs[0])) continue;
      out.push_back({i, std::nullopt, {}, std::nullopt});
      moved.insert(n.outputs[0]);
      eight_bit.insert(n.outputs[0]);
      continue;
    }
    const bool add = n.op == "Add" && n.inputs.size() == 2 && n.inputs[0] != n.inputs[1];
    const bool concat = n.op == "Concat" && !n.inputs.empty();
    if ((!add && !concat) || n.outputs.size() != 1 || !from_eight_bit(n)) continue;
    eight_bit.insert(n.outputs[0]);
    Candidate c{i, std::nullopt, {}, std::nullopt};
    for (const auto& in : n.inputs)
      if (!moved.contains(in)) c.measured.push_back(in);
    c.measured.push_back(n.outputs[0]);
    out.push_back(std::move(c));
  }
}

std::vector<Candidate> eight_bit_candidates(Graph& g, bool detection) {
  g.index();  // the folds made tensors of their own
  std::vector<Candidate> out;
  std::set<std::string, std::less<>> gates;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& n = g.nodes[i];
    if (n.dead || n.op != "Conv" || n.outputs.size() != 1 || n.inputs.size() < 2 ||
        n.inputs.size() > 3 || g.constant(n.inputs[0]))
      continue;
    const auto w = g.constant(n.inputs[1]);
    if (!w || w->dims.size() != 4 || w->dims[0] <= 0) continue;
    if (n.inputs.size() == 3) {
      const auto b = g.constant(n.inputs[2]);
      if (!b || b->values.size() != static_cast<std::size_t>(w->dims[0])) continue;
    }
    Candidate c{i, std::nullopt, {n.inputs[0]}, std::nullopt};
    const Node* reader = g.sole_reader(n.outputs[0]);
    if (reader && reader->op == "HardSigmoid" && reader->inputs.size() == 1 &&
        reader->outputs.size() == 1) {
      c.gate = static_cast<std::size_t>(reader - g.nodes.data());
      gates.insert(reader->outputs[0]);
    } else if (detection && reader && reader->op == "Relu" && reader->outputs.size() == 1) {
      // Steps starting at zero clip as the Relu does.
      c.relu = static_cast<std::size_t>(reader - g.nodes.data());
      c.measured.push_back(reader->outputs[0]);
    } else {
      c.measured.push_back(n.outputs[0]);
    }
    out.push_back(std::move(c));
  }
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& n = g.nodes[i];
    if (n.dead || n.op != "Mul" || n.inputs.size() != 2 || n.outputs.size() != 1 ||
        n.inputs[0] == n.inputs[1] || g.constant(n.inputs[0]) || g.constant(n.inputs[1]))
      continue;
    if (!gates.contains(n.inputs[0]) && !gates.contains(n.inputs[1])) continue;
    Candidate c{i, std::nullopt, {}, std::nullopt};
    for (const auto& in : n.inputs)
      if (!gates.contains(in)) c.measured.push_back(in);
    c.measured.push_back(n.outputs[0]);
    out.push_back(std::move(c));
  }
  affine_candidates(g, out);
  // A pool's input is measured where something else reads it; one written as another
  // tensor's steps relabelled needs no range of its own.
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& n = g.nodes[i];
    if (!n.dead && n.op == "GlobalAveragePool" && n.inputs.size() == 1 && n.outputs.size() == 1)
      out.push_back({i, std::nullopt, {n.outputs[0]}, std::nullopt});
  }
  if (detection) neck_candidates(g, out);
  return out;
}

// Every measured tensor, each once, in the order first needed.
std::vector<std::string> measured_tensors(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& c : candidates)
    for (const auto& t : c.measured)
      if (seen.insert(t).second) out.push_back(t);
  return out;
}

class EightBit {
 public:
  EightBit(Graph& g, const std::map<std::string, std::pair<float, float>, std::less<>>& ranges,
           bool detection, bool signed_weights, bool byte_tables)
      : g_(g),
        ranges_(ranges),
        detection_(detection),
        signed_weights_(signed_weights),
        byte_tables_(byte_tables) {}

  int tables() const { return tables_; }

  int apply() {
    int made = 0;
    const auto candidates = eight_bit_candidates(g_, detection_);
    find_floors(candidates);
    // Detection's ranges were measured, and its boxes checked, with every product written in
    // steps of its own.
    if (!detection_) relabel_affine_steps(candidates);
    for (const Candidate& c : candidates) {
      const Node& n = g_.nodes[c.node];
      if (n.dead ||
          !std::ranges::all_of(c.measured, [&](const auto& t) { return known(t).has_value(); }))
        continue;
      if (!c.affine.empty())
        made += affine(c);
      else if (n.op == "Conv")
        made += conv(c);
      else if (n.op == "Mul")
        made += product(c);
      else if (n.op == "GlobalAveragePool")
        made += pool(c);
      else if (moves_values_only(g_, n))
        made += moved(c);
      else
        made += sum_or_stack(c);
    }
    if (made > 0) place_conversions();
    return made;
  }

 private:
  Graph& g_;
  const std::map<std::string, std::pair<float, float>, std::less<>>& ranges_;
  bool detection_;
  bool signed_weights_;
  bool byte_tables_;
  int tables_ = 0;
  struct Held {
    Steps steps;
    std::string scale, zero;  // constants
  };
  std::map<std::string, Held, std::less<>> held_;  // by the float tensor's name
  std::set<std::string, std::less<>> made_here_;   // held tensors an 8-bit operator writes
  std::set<std::size_t> gates_;                    // HardSigmoids taken into a convolution

  static std::string small(const std::string& t) { return t + ".u8"; }

  std::map<std::string, float, std::less<>> floors_;  // below which nothing changes

  std::optional<Steps> steps(const std::string& t) const {
    const auto r = ranges_.find(t);
    if (r == ranges_.end()) return std::nullopt;
    float lo = r->second.first;
    if (const auto f = floors_.find(t); f != floors_.end()) lo = std::max(lo, f->second);
    return steps_spanning(lo, std::max(lo, r->second.second));
  }

  // Hard swish's input, read only by its gate and their product, may stop where the gate
  // closes: every value below gives the same zero. Its steps then cover only what matters,
  // about twice as finely for the models' wide, two-sided ranges.
  void find_floors(const std::vector<Candidate>& candidates) {
    std::map<std::string, const Candidate*, std::less<>> gate_made;  // by the gate's output
    for (const auto& c : candidates)
      if (c.gate) gate_made[g_.nodes[*c.gate].outputs[0]] = &c;
    for (const auto& c : candidates) {
      const Node& n = g_.nodes[c.node];
      if (n.op != "Mul" || !c.affine.empty()) continue;
      for (int side = 0; side < 2; ++side) {
        const std::string& x = n.inputs[side];
        const auto gate = gate_made.find(n.inputs[1 - side]);
        if (gate == gate_made.end() || g_.uses[x] != 2) continue;
        const Node& conv = g_.nodes[gate->second->node];
        const Node& sigmoid = g_.nodes[*gate->second->gate];
        if (conv.inputs[0] != x) continue;
        const auto w = g_.constant(conv.inputs[1]);
        const auto group = int_attribute(conv, "group").value_or(1);
        // One weight a channel, each its own group: the gate of channel k is
        // clip(alpha · (w_k x + b_k) + beta, 0, 1), shut for x ≤ (−beta / alpha − b_k) / w_k.
        if (!w || w->dims.size() != 4 || w->dims[0] != group || w->dims[1] != 1 ||
            w->dims[2] != 1 || w->dims[3] != 1)
          continue;
        const float alpha = float_attribute(sigmoid, "alpha").value_or(0.2f);
        const float beta = float_attribute(sigmoid, "beta").value_or(0.5f);
        std::vector<float> bias(w->values.size(), 0.0f);
        if (conv.inputs.size() == 3) bias = g_.constant(conv.inputs[2])->values;
        if (!(alpha > 0)) continue;
        float floor = std::numeric_limits<float>::infinity();
        for (std::size_t k = 0; k < w->values.size(); ++k) {
          if (!(w->values[k] > 0)) floor = -std::numeric_limits<float>::infinity();
          floor = std::min(floor, (-beta / alpha - bias[k]) / w->values[k]);
        }
        if (std::isfinite(floor)) floors_[x] = floor;
      }
    }
  }

  // A tensor's steps: as already held, else from its range.
  std::optional<Steps> known(const std::string& t) const {
    if (const auto at = held_.find(t); at != held_.end()) return at->second.steps;
    return steps(t);
  }

  // Products whose answer reaches the next 8-bit operator only through per-tensor affine
  // steps (a scale and shift left where no convolution could take them, a shift before
  // padding): the answer's 8-bit bytes are those of the tensor after the steps, read with
  // another scale and zero, when the shift is a whole number of steps. The steps' nodes go.
  struct Relabelled {
    std::string as;  // the tensor after the steps
    Steps own;       // the product's answer, written in these steps
  };
  std::map<std::string, Relabelled, std::less<>> relabelled_;  // by the product's answer

  void relabel_affine_steps(const std::vector<Candidate>& candidates) {
    std::set<std::size_t> gate_convs;
    for (const auto& c : candidates)
      if (c.gate) gate_convs.insert(c.node);
    for (const auto& c : candidates) {
      const Node& product = g_.nodes[c.node];
      if (product.op != "Mul" || !c.affine.empty() ||
          !std::ranges::all_of(c.measured, [&](const auto& t) { return steps(t).has_value(); }))
        continue;
      const std::string& y = product.outputs[0];
      if (g_.outputs.contains(y)) continue;
      // t = scale · y + shift
      float scale = 1, shift = 0;
      std::string t = y;
      std::vector<Node*> chain;
      while (!g_.outputs.contains(t)) {
        Node* next = g_.sole_reader(t);
        if (!next || next->outputs.size() != 1) break;
        const auto at = static_cast<std::size_t>(next - g_.nodes.data());
        if (next->op == "Mul" && g_.scalar_beside(*next, t) > 0.0f) {
          const float k = *g_.scalar_beside(*next, t);
          scale *= k;
          shift *= k;
        } else if (next->op == "Add" && g_.scalar_beside(*next, t)) {
          shift += *g_.scalar_beside(*next, t);
        } else if (next->op == "Conv" && next->inputs[0] == t && !gate_convs.contains(at) &&
                   channel_shift(*next)) {
          shift += *channel_shift(*next);
        } else {
          break;
        }
        chain.push_back(next);
        t = next->outputs[0];
      }
      if (chain.empty()) continue;
      // The steps span what t's own would (y's carried over where t has no range), in y's
      // terms, and reach where t is 0: t's zero is then a whole step of y's.
      const double origin = -static_cast<double>(shift) / scale;
      double lo = 0, hi = 0;
      if (const auto own_t = steps(t)) {
        lo = (-own_t->zero * static_cast<double>(own_t->scale) - shift) / scale;
        hi = ((255 - own_t->zero) * static_cast<double>(own_t->scale) - shift) / scale;
      } else {
        const Steps s = *steps(y);
        lo = -s.zero * static_cast<double>(s.scale);
        hi = (255 - s.zero) * static_cast<double>(s.scale);
      }
      lo = std::min({lo, origin, 0.0});
      hi = std::max({hi, origin, 0.0});
      double step = (hi - lo) / 255;
      int whole = 0;  // the shift in steps
      if (shift != 0) {
        // Rounded toward zero, the steps only widen, and still span what they must.
        whole = static_cast<int>(std::trunc(-origin / step));
        if (whole == 0) continue;
        step = -origin / whole;
      }
      const Steps own{static_cast<float>(step),
                      static_cast<std::uint8_t>(std::clamp(std::lround(-lo / step), 0L, 255L))};
      const long zero = static_cast<long>(own.zero) - whole;
      if (zero < 0 || zero > 255 || !(own.scale * scale > 0)) continue;
      for (Node* n : chain) n->dead = true;
      hold(t, {own.scale * scale, static_cast<std::uint8_t>(zero)});
      relabelled_[y] = {t, own};
    }
  }

  // The average over each channel's map, in the layout the float pool reads.
  bool pool(const Candidate& c) {
    Node& n = g_.nodes[c.node];
    const auto in_steps = known(n.inputs[0]);
    if (!in_steps) return false;
    const Held& in = hold(n.inputs[0], *in_steps);
    const Held& out = hold(n.outputs[0], *known(n.outputs[0]));
    n.op = "QLinear" + n.op;
    n.inputs = {small(n.inputs[0]), in.scale, in.zero, out.scale, out.zero};
    made_here_.insert(n.outputs[0]);
    n.outputs = {small(n.outputs[0])};
    n.rest.push_back(g_.new_attribute("channels_last", std::int64_t{0}));
    mark_eight_bit(n);
    return true;
  }

  const Held& hold(const std::string& t, Steps s) {
    if (const auto at = held_.find(t); at != held_.end()) return at->second;
    Held h{s, g_.add_constant(t, {}, kFloatType, std::vector<float>{s.scale}),
           g_.add_constant(t, {}, kUint8Type, std::vector<std::uint8_t>{s.zero})};
    return held_.emplace(t, std::move(h)).first->second;
  }

  static void mark_eight_bit(Node& n) {
    std::erase_if(n.rest, [](const Field& f) { return f.number == kNodeDomain; });
    n.rest.push_back({kNodeDomain, 2, 0, kEightBitDomain});
  }

  // The one number a convolution adds to every channel of its input, when it changes
  // nothing else (as the pass-through before a gate, or a shift before padding).
  std::optional<float> channel_shift(const Node& n) const {
    const auto w = g_.constant(n.inputs[1]);
    if (!w || w->dims.size() != 4 || w->dims[1] != 1 || w->dims[2] != 1 || w->dims[3] != 1 ||
        int_attribute(n, "group") != w->dims[0] || !unpadded(n) ||
        !std::ranges::all_of(w->values, [](float v) { return v == 1.0f; }))
      return std::nullopt;
    for (const auto& f : n.rest)
      if (const auto a = attribute(f); a && a->first != "group" && a->first != "pads")
        return std::nullopt;  // strides or dilations
    if (n.inputs.size() < 3) return 0.0f;
    const auto b = g_.constant(n.inputs[2]);
    if (!b || b->values.empty() ||
        !std::ranges::all_of(b->values, [&](float v) { return v == b->values[0]; }))
      return std::nullopt;
    return b->values[0];
  }

  // A scalar constant of the 8-bit form holding `v` exactly: one step of |v|.
  std::array<std::string, 3> exact_scalar(const std::string& stem, float v) {
    const float scale = v == 0 ? 1.0f : std::abs(v);
    const std::uint8_t q = v > 0 ? 1 : 0, zero = v < 0 ? 1 : 0;
    return {g_.add_constant(stem, {}, kUint8Type, std::vector<std::uint8_t>{q}),
            g_.add_constant(stem, {}, kFloatType, std::vector<float>{scale}),
            g_.add_constant(stem, {}, kUint8Type, std::vector<std::uint8_t>{zero})};
  }

  // clip(alpha · (x + shift) + beta, 0, 1) in steps of 1/255 is x + shift + beta/alpha in
  // steps of 1/(255 · alpha), where an element-wise addition saturating at 0 and 255 does
  // the clip exactly: cheaper than a convolution, and no bias to round.
  bool gate_by_addition(const Candidate& c, float shift) {
    Node& n = g_.nodes[c.node];
    Node& gate = g_.nodes[*c.gate];
    const float alpha = float_attribute(gate, "alpha").value_or(0.2f);
    const float beta = float_attribute(gate, "beta").value_or(0.5f);
    const float added = shift + beta / alpha;
    if (!(alpha > 0) || !std::isfinite(added)) return false;
    const Held& in = hold(n.inputs[0], *known(n.inputs[0]));
    const std::string out = gate.outputs[0];
    const Held& result = hold(out, kGateSteps);
    const auto [k, k_scale, k_zero] = exact_scalar(out, added);
    n.op = "QLinearAdd";
    n.inputs = {small(n.inputs[0]),
                in.scale,
                in.zero,
                k,
                k_scale,
                k_zero,
                g_.add_constant(out, {}, kFloatType, std::vector<float>{1.0f / (255.0f * alpha)}),
                result.zero};
    n.outputs = {small(out)};
    std::erase_if(n.rest, [](const Field& f) { return f.number == kAttribute; });
    mark_eight_bit(n);
    made_here_.insert(out);
    gate.dead = true;
    gates_.insert(*c.gate);
    added_gates_[out] = {n.inputs[0], c.node, in.steps.scale, in.steps.zero, added,
                         1.0f / (255.0f * alpha)};
    return true;
  }

  // A gate by addition over x's bytes, as the runtime's QLinearAdd works it out.
  struct AddedGate {
    std::string x;  // its 8-bit input
    std::size_t node;
    float x_scale;
    std::uint8_t x_zero;
    float added, scale;  // the number added, and the gate's own steps
    std::uint8_t at(int q) const {
      // The number is one step of its size, a byte of 1 over a zero of 0 or of 0 over 1
      // (exact_scalar), each input read in steps of the answer's.
      const float sign = added > 0 ? 1.0f : added < 0 ? -1.0f : 0.0f;
      const float v = static_cast<float>(q - x_zero) * (x_scale / scale) +
                      sign * (std::abs(added) / scale);
      return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
    }
  };
  std::map<std::string, AddedGate, std::less<>> added_gates_;  // by the gate's float name

  // k·x + b over an 8-bit x is x's bytes read in steps k times as large, plus b exactly: one
  // 8-bit addition, where the float form took the map to floats and back. Only after an
  // 8-bit operator, so that it adds no conversion of its own, and only into steps the answer
  // was measured in, where the float form rounded it too: a pool after it averaged values
  // never rounded, and rounding them first moved all of them by the same part of a step.
  bool affine(const Candidate& c) {
    const std::string& x = c.measured[0];
    const std::string out = g_.nodes[c.affine.back()].outputs[0];
    const auto to = known(out);
    if (!made_here_.contains(x) || !to) return false;
    float k = 1, b = 0;
    for (const std::size_t at : c.affine) {
      const auto step = scalar_step(g_, g_.nodes[at]);
      if (!step) return false;
      if (g_.nodes[at].op == "Mul") {
        k *= step->second;
        b *= step->second;
      } else {
        b += step->second;
      }
    }
    const Steps from = *known(x);
    if (!std::isfinite(b) || !(k * from.scale > 0) || !std::isfinite(k * from.scale)) return false;
    const Held& in = hold(x, from);
    const Held& result = hold(out, *to);
    const auto [shift, shift_scale, shift_zero] = exact_scalar(out, b);
    Node& n = g_.nodes[c.node];
    n.op = "QLinearAdd";
    const std::string scaled =
        g_.add_constant(out, {}, kFloatType, std::vector<float>{k * from.scale});
    n.inputs = {small(x), scaled, in.zero, shift, shift_scale, shift_zero, result.scale,
                result.zero};
    n.outputs = {small(out)};
    std::erase_if(n.rest, [](const Field& f) { return f.number == kAttribute; });
    mark_eight_bit(n);
    for (std::size_t i = 1; i < c.affine.size(); ++i) g_.nodes[c.affine[i]].dead = true;
    made_here_.insert(out);
    return true;
  }

  bool conv(const Candidate& c) {
    Node& n = g_.nodes[c.node];
    if (c.gate)
      if (const auto shift = channel_shift(n); shift && gate_by_addition(c, *shift)) return true;
    auto w = g_.constant(n.inputs[1]);
    const auto out_channels = static_cast<std::size_t>(w->dims[0]);
    std::vector<float> bias(out_channels, 0.0f);
    if (n.inputs.size() == 3) bias = g_.constant(n.inputs[2])->values;
    std::string out = n.outputs[0];
    Steps out_steps{};
    if (c.gate) {
      const Node& gate = g_.nodes[*c.gate];
      const float alpha = float_attribute(gate, "alpha").value_or(0.2f);
      const float beta = float_attribute(gate, "beta").value_or(0.5f);
      for (auto& v : w->values) v *= alpha;
      for (auto& v : bias) v = v * alpha + beta;
      out = gate.outputs[0];
      out_steps = kGateSteps;
    } else if (c.relu) {
      out = g_.nodes[*c.relu].outputs[0];
      out_steps = *steps(out);
      if (out_steps.zero != 0) return false;
    } else {
      out_steps = *steps(out);
    }
    const Steps in_steps = *known(n.inputs[0]);
    const std::size_t each = w->values.size() / out_channels;
    std::vector<float> scales(out_channels);
    std::vector<std::int8_t> weights(w->values.size());
    std::vector<std::int32_t> biases(out_channels);
    for (std::size_t o = 0; o < out_channels; ++o) {
      float largest = 0;
      for (std::size_t k = 0; k < each; ++k)
        largest = std::max(largest, std::abs(w->values[o * each + k]));
      if (!std::isfinite(largest)) return false;
      // A channel whose weights are tiny beside its bias takes coarser weight steps, so
      // that the bias, counted in steps of input times weight, fits its 32 bits.
      const float fitting = std::abs(bias[o]) / (in_steps.scale * 1073741824.0f);
      scales[o] = std::max(largest / 127.0f, fitting);
      if (!(scales[o] > 0)) scales[o] = 1.0f;
      for (std::size_t k = 0; k < each; ++k)
        weights[o * each + k] = static_cast<std::int8_t>(
            std::clamp(std::lround(w->values[o * each + k] / scales[o]), -127L, 127L));
      const double b = std::nearbyint(static_cast<double>(bias[o]) /
                                      (static_cast<double>(in_steps.scale) * scales[o]));
      if (!(std::abs(b) < 2147483647.0)) return false;
      biases[o] = static_cast<std::int32_t>(b);
    }
    const Held& in = hold(n.inputs[0], in_steps);
    const Held& result = hold(out, out_steps);
    const std::string stem = out;
    const std::vector<std::int64_t> per_channel{w->dims[0]};
    std::string weight_bytes, weight_zero;
    if (signed_weights_) {
      weight_bytes = g_.add_constant(stem, w->dims, kInt8Type, weights);
      weight_zero =
          g_.add_constant(stem, per_channel, kInt8Type, std::vector<std::int8_t>(out_channels, 0));
    } else {  // the same weights about a zero of 128
      std::vector<std::uint8_t> raised(weights.size());
      std::ranges::transform(weights, raised.begin(),
                             [](std::int8_t v) { return static_cast<std::uint8_t>(v + 128); });
      weight_bytes = g_.add_constant(stem, w->dims, kUint8Type, raised);
      weight_zero = g_.add_constant(stem, per_channel, kUint8Type,
                                    std::vector<std::uint8_t>(out_channels, 128));
    }
    n.op = "QLinearConv";
    n.inputs = {
        small(n.inputs[0]),
        in.scale,
        in.zero,
        weight_bytes,
        g_.add_constant(stem, per_channel, kFloatType, scales),
        weight_zero,
        result.scale,
        result.zero,
        g_.add_constant(stem, per_channel, kInt32Type, biases)};
    n.outputs = {small(out)};
    mark_eight_bit(n);
    made_here_.insert(out);
    if (c.gate) {
      g_.nodes[*c.gate].dead = true;
      gates_.insert(*c.gate);
    }
    if (c.relu) g_.nodes[*c.relu].dead = true;
    return true;
  }

  Steps steps_of(const std::string& t) const {
    return known(t).value_or(kGateSteps);  // an input without a range is a gate's
  }

  // In the ONNX domain, with 8-bit input and output in the same steps.
  bool moved(const Candidate& c) {
    Node& n = g_.nodes[c.node];
    if (!known(n.inputs[0])) return false;
    const Held& in = hold(n.inputs[0], steps_of(n.inputs[0]));
    hold(n.outputs[0], in.steps);
    made_here_.insert(n.outputs[0]);
    n.inputs[0] = small(n.inputs[0]);
    n.outputs = {small(n.outputs[0])};
    return true;
  }

  // QLinearAdd: a, its scale and zero; b, its scale and zero; the answer's scale and zero.
  // QLinearConcat: the answer's scale and zero, then each input with its scale and zero.
  bool sum_or_stack(const Candidate& c) {
    Node& n = g_.nodes[c.node];
    if (!std::ranges::all_of(n.inputs, [&](const auto& in) { return known(in).has_value(); }))
      return false;
    const bool add = n.op == "Add";
    std::vector<std::string> inputs;
    const auto with_steps = [&](const std::string& t, bool tensor) {
      const Held& h = hold(t, steps_of(t));
      if (tensor) inputs.push_back(small(t));
      inputs.push_back(h.scale);
      inputs.push_back(h.zero);
    };
    if (!add) with_steps(n.outputs[0], false);
    for (const auto& in : n.inputs) with_steps(in, true);
    if (add) with_steps(n.outputs[0], false);
    made_here_.insert(n.outputs[0]);
    n.op = add ? "QLinearAdd" : "QLinearConcat";
    n.inputs = std::move(inputs);
    n.outputs = {small(n.outputs[0])};
    mark_eight_bit(n);
    return true;
  }

  bool product(const Candidate& c) {
    Node& n = g_.nodes[c.node];
    if (byte_table(n)) return true;
    // QLinearMul's inputs: a, its scale and zero; b, its scale and zero; the answer's.
    std::vector<std::string> inputs;
    for (const std::string& t : {n.inputs[0], n.inputs[1]}) {
      const Held& h = hold(t, steps_of(t));
      inputs.insert(inputs.end(), {small(t), h.scale, h.zero});
    }
    std::string out = n.outputs[0];
    if (const auto r = relabelled_.find(out); r != relabelled_.end()) {
      inputs.push_back(g_.add_constant(out, {}, kFloatType, std::vector<float>{r->second.own.scale}));
      inputs.push_back(
          g_.add_constant(out, {}, kUint8Type, std::vector<std::uint8_t>{r->second.own.zero}));
      out = r->second.as;
    } else {
      const Held& h = hold(out, steps_of(out));
      inputs.insert(inputs.end(), {h.scale, h.zero});
    }
    made_here_.insert(out);
    n.op = "QLinearMul";
    n.inputs = std::move(inputs);
    n.outputs = {small(out)};
    mark_eight_bit(n);
    return true;
  }

  // x times a gate by addition over x, the gate read by nothing else, is one function of x's
  // byte: a table of 256 bytes, each what the addition and the product give (kTableOp).
  bool byte_table(Node& n) {
    // Detection's products keep the form its ranges and boxes were measured in.
    for (int side = 0; side < 2 && byte_tables_ && !detection_; ++side) {
      const auto gate = added_gates_.find(n.inputs[1 - side]);
      if (gate == added_gates_.end() || gate->second.x != small(n.inputs[side]) ||
          g_.uses[gate->first] != 1)
        continue;
      const AddedGate& by = gate->second;
      std::string out = n.outputs[0];
      Steps answer;
      if (const auto r = relabelled_.find(out); r != relabelled_.end()) {
        answer = r->second.own;
        out = r->second.as;
      } else {
        answer = hold(out, steps_of(out)).steps;
      }
      // As QLinearMul: the product of the two bytes less their zeros, times one multiplier.
      const float multiplier = by.x_scale * kGateSteps.scale / answer.scale;
      std::vector<std::uint8_t> table(256);
      for (int q = 0; q < 256; ++q) {
        const int product = (q - by.x_zero) * (by.at(q) - kGateSteps.zero);
        const float v = static_cast<float>(product) * multiplier + static_cast<float>(answer.zero);
        table[static_cast<std::size_t>(q)] =
            static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
      }
      g_.nodes[by.node].dead = true;
      n.op = kTableOp;
      n.inputs = {by.x, g_.add_constant(out, {256}, kUint8Type, table)};
      n.outputs = {small(out)};
      std::erase_if(n.rest, [](const Field& f) { return f.number == kNodeDomain; });
      n.rest.push_back({kNodeDomain, 2, 0, kTableDomain});
      made_here_.insert(out);
      ++tables_;
      return true;
    }
    return false;
  }

  Node conversion(std::string_view op, const std::string& from, const std::string& to,
                  const Held& h) {
    Node n;
    n.op = op;
    n.inputs = {from, h.scale, h.zero};
    n.outputs = {to};
    mark_eight_bit(n);
    return n;
  }

  // A held tensor a float operator writes is made 8-bit right after it; an 8-bit one a float
  // operator (or the graph's caller) reads is made float again right after it is written.
  void place_conversions() {
    std::set<std::string, std::less<>> read_as_float(g_.outputs.begin(), g_.outputs.end());
    for (const auto& n : g_.nodes)
      if (!n.dead)
        for (const auto& in : n.inputs) read_as_float.insert(in);
    std::vector<Node> order;
    std::set<std::string, std::less<>> written;
    for (const auto& n : g_.nodes)
      for (const auto& o : n.outputs) written.insert(o);
    for (const auto& [t, h] : held_)
      if (!made_here_.contains(t) && !written.contains(t))
        order.push_back(conversion("QuantizeLinear", t, small(t), h));
    for (auto& n : g_.nodes) {
      const bool live = !n.dead;
      std::vector<std::string> outs = n.outputs;
      order.push_back(std::move(n));
      if (!live) continue;
      for (const auto& o : outs) {
        if (const auto h = held_.find(o); h != held_.end() && !made_here_.contains(o))
          order.push_back(conversion("QuantizeLinear", o, small(o), h->second));
        if (o.ends_with(".u8")) {
          const std::string t = o.substr(0, o.size() - 3);
          if (held_.contains(t) && read_as_float.contains(t))
            order.push_back(conversion("DequantizeLinear", o, t, held_.at(t)));
        }
      }
    }
    g_.nodes = std::move(order);
  }
};

std::map<std::string, std::pair<float, float>, std::less<>> by_name(std::span<const Range> ranges) {
  std::map<std::string, std::pair<float, float>, std::less<>> out;
  for (const auto& r : ranges) out[r.tensor] = {r.lo, r.hi};
  return out;
}

}  // namespace

namespace {

int fold(Graph& g, Rewritten& out, bool detection) {
  out.folded = detection ? unfold_transposed(g) + fold_batch_norm(g) : 0;
  const int moved = detection ? blocks_after_pointwise(g) : 0;
  out.folded += fold_scale_and_shift(g);
  out.hard_swish = merge_hard_swish(g);
  out.folded += fold_into_next(g);
  return out.folded + out.hard_swish + moved;
}

}  // namespace

bool signed_weights_exact() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx512vnni") || __builtin_cpu_supports("avxvnni");
#else
  return false;
#endif
}

Rewritten fold_activations(std::string model, std::span<const Range> ranges, bool detection,
                           bool signed_weights, bool byte_tables) {
  Rewritten out;
  auto opened = open_model(model);
  if (!opened) return {std::move(model)};
  const int folded = fold(opened->g, out, detection);
  if (!ranges.empty() && !imports_eight_bit_domain(*opened)) {
    const auto measured = by_name(ranges);
    EightBit eight(opened->g, measured, detection, signed_weights, byte_tables);
    out.eight_bit = eight.apply();
    out.tables = eight.tables();
  }
  if (folded + out.eight_bit == 0) {
    out.model = std::move(model);
    return out;
  }
  out.model = written(*opened, {}, out.eight_bit > 0);
  return out;
}

Measured with_range_outputs(std::string model, bool detection) {
  Measured out;
  auto opened = open_model(model);
  if (!opened) return {std::move(model), {}};
  Rewritten folded;
  fold(opened->g, folded, detection);
  out.tensors = measured_tensors(eight_bit_candidates(opened->g, detection));
  std::vector<std::string> added;
  for (const auto& t : out.tensors)
    if (!opened->g.outputs.contains(t)) added.push_back(t);
  out.model = written(*opened, added, false);
  return out;
}

}  // namespace parimonde::ingest::onnx

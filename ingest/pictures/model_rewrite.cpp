#include "ingest/pictures/model_rewrite.hpp"

#include <algorithm>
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
namespace {

// Protobuf's wire format, as far as ONNX models need it.
struct Field {
  std::uint32_t number = 0;
  std::uint8_t wire = 0;  // 0 varint, 1 fixed64, 2 length-delimited, 5 fixed32
  std::uint64_t value = 0;
  std::string_view bytes;  // of a length-delimited or fixed field
};

bool take_varint(std::string_view& in, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) return false;
    const auto b = static_cast<std::uint8_t>(in.front());
    in.remove_prefix(1);
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

std::optional<std::vector<Field>> parse(std::string_view in) {
  std::vector<Field> out;
  while (!in.empty()) {
    std::uint64_t key = 0;
    if (!take_varint(in, key)) return std::nullopt;
    Field f{static_cast<std::uint32_t>(key >> 3), static_cast<std::uint8_t>(key & 7), 0, {}};
    std::uint64_t size = 0;
    switch (f.wire) {
      case 0:
        if (!take_varint(in, f.value)) return std::nullopt;
        break;
      case 1:
      case 5:
        size = f.wire == 1 ? 8 : 4;
        break;
      case 2:
        if (!take_varint(in, size)) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    if (f.wire != 0) {
      if (size > in.size()) return std::nullopt;
      f.bytes = in.substr(0, size);
      in.remove_prefix(size);
    }
    out.push_back(f);
  }
  return out;
}

void put_varint(std::string& out, std::uint64_t v) {
  do {
    auto b = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
    if (v) b |= 0x80;
    out += static_cast<char>(b);
  } while (v);
}

void put(std::string& out, const Field& f) {
  put_varint(out, std::uint64_t{f.number} << 3 | f.wire);
  if (f.wire == 0) return put_varint(out, f.value);
  if (f.wire == 2) put_varint(out, f.bytes.size());
  out += f.bytes;
}

void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes) {
  put(out, {number, 2, 0, bytes});
}

void put_number(std::string& out, std::uint32_t number, std::uint64_t v) {
  put(out, {number, 0, v, {}});
}

void put_float(std::string& out, std::uint32_t number, float v) {
  char raw[4];
  std::memcpy(raw, &v, 4);
  put(out, {number, 5, 0, {raw, 4}});
}

float as_float(std::string_view four) {
  float v = 0;
  std::memcpy(&v, four.data(), 4);
  return v;
}

// NodeProto, AttributeProto and TensorProto field numbers.
enum : std::uint32_t { kInput = 1, kOutput = 2, kOpType = 4, kAttribute = 5 };
enum : std::uint32_t {
  kAttrName = 1,
  kAttrFloat = 2,
  kAttrInt = 3,
  kAttrTensor = 5,
  kAttrType = 20
};
enum : std::uint32_t { kDims = 1, kDataType = 2, kFloatData = 4, kTensorName = 8, kRawData = 9 };
enum : std::uint32_t { kExternalData = 13, kDataLocation = 14 };
constexpr std::uint64_t kFloatType = 1, kAttrIsFloat = 1, kAttrIsInt = 2, kAttrIsTensor = 4;

struct Node {
  std::string op;
  std::vector<std::string> inputs, outputs;
  std::vector<Field> rest;
  bool dead = false;
};

struct Floats {
  std::vector<std::int64_t> dims;
  std::vector<float> values;
};

std::optional<Floats> tensor_floats(std::string_view tensor) {
  const auto fields = parse(tensor);
  if (!fields) return std::nullopt;
  Floats out;
  bool is_float = false;
  std::string_view raw;
  for (const auto& f : *fields) {
    if (f.number == kDataType && f.wire == 0) is_float = f.value == kFloatType;
    if (f.number == kExternalData || f.number == kDataLocation) return std::nullopt;
    if (f.number == kRawData && f.wire == 2) raw = f.bytes;
    if (f.number == kDims && f.wire == 0) out.dims.push_back(static_cast<std::int64_t>(f.value));
    if (f.number == kDims && f.wire == 2) {
      for (std::string_view packed = f.bytes; !packed.empty();) {
        std::uint64_t d = 0;
        if (!take_varint(packed, d)) return std::nullopt;
        out.dims.push_back(static_cast<std::int64_t>(d));
      }
    }
    if (f.number == kFloatData && f.wire == 5) out.values.push_back(as_float(f.bytes));
    if (f.number == kFloatData && f.wire == 2 && f.bytes.size() % 4 == 0)
      for (std::size_t i = 0; i < f.bytes.size(); i += 4)
        out.values.push_back(as_float(f.bytes.substr(i, 4)));
  }
  if (!is_float) return std::nullopt;
  if (!raw.empty()) {
    if (!out.values.empty() || raw.size() % 4 != 0) return std::nullopt;
    for (std::size_t i = 0; i < raw.size(); i += 4)
      out.values.push_back(as_float(raw.substr(i, 4)));
  }
  std::size_t count = 1;
  for (auto d : out.dims) {
    if (d < 0) return std::nullopt;
    count *= static_cast<std::size_t>(d);
  }
  if (count != out.values.size()) return std::nullopt;
  return out;
}

// An attribute's name and its fields.
std::optional<std::pair<std::string_view, std::vector<Field>>> attribute(const Field& f) {
  if (f.number != kAttribute || f.wire != 2) return std::nullopt;
  auto fields = parse(f.bytes);
  if (!fields) return std::nullopt;
  for (const auto& a : *fields)
    if (a.number == kAttrName && a.wire == 2) return std::pair{a.bytes, std::move(*fields)};
  return std::nullopt;
}

std::optional<float> float_attribute(const Node& n, std::string_view name) {
  for (const auto& f : n.rest) {
    auto a = attribute(f);
    if (!a || a->first != name) continue;
    for (const auto& v : a->second)
      if (v.number == kAttrFloat && v.wire == 5) return as_float(v.bytes);
  }
  return std::nullopt;
}

std::optional<std::int64_t> int_attribute(const Node& n, std::string_view name) {
  for (const auto& f : n.rest) {
    auto a = attribute(f);
    if (!a || a->first != name) continue;
    for (const auto& v : a->second)
      if (v.number == kAttrInt && v.wire == 0) return static_cast<std::int64_t>(v.value);
  }
  return std::nullopt;
}

std::string encode(const Node& n) {
  std::string out;
  for (const auto& i : n.inputs) put_bytes(out, kInput, i);
  for (const auto& o : n.outputs) put_bytes(out, kOutput, o);
  put_bytes(out, kOpType, n.op);
  for (const auto& f : n.rest) put(out, f);
  return out;
}

class Graph {
 public:
  std::vector<Node> nodes;
  std::vector<std::string> made;  // encoded constants added by the rewrites
  std::deque<std::string> held;   // bytes the new attributes' fields point into
  std::map<std::string, std::size_t, std::less<>> producer;
  std::map<std::string, int, std::less<>> uses;  // a graph output counts as a use
  std::set<std::string, std::less<>> outputs;    // the graph's

  // Who writes and who reads each tensor among the live nodes.
  void index() {
    producer.clear();
    uses.clear();
    for (const auto& o : outputs) ++uses[o];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].dead) continue;
      for (const auto& o : nodes[i].outputs) producer[o] = i;
      for (const auto& in : nodes[i].inputs) ++uses[in];
    }
  }

  // The channels of `name` when a convolution with constant weights makes it.
  std::optional<std::int64_t> channels(const std::string& name) const {
    for (const auto& n : nodes) {
      if (n.dead || n.op != "Conv" || n.inputs.size() < 2 || n.outputs != std::vector{name})
        continue;
      const auto w = constant(n.inputs[1]);
      if (w && w->dims.size() == 4 && w->dims[0] > 0) return w->dims[0];
    }
    return std::nullopt;
  }

  // A node's attribute field, its bytes kept for the life of the graph.
  Field new_attribute(std::string_view name, float value) {
    std::string& attr = held.emplace_back();
    put_bytes(attr, kAttrName, name);
    put_float(attr, kAttrFloat, value);
    put_number(attr, kAttrType, kAttrIsFloat);
    return {kAttribute, 2, 0, attr};
  }
  Field new_attribute(std::string_view name, std::int64_t value) {
    std::string& attr = held.emplace_back();
    put_bytes(attr, kAttrName, name);
    put_number(attr, kAttrInt, static_cast<std::uint64_t>(value));
    put_number(attr, kAttrType, kAttrIsInt);
    return {kAttribute, 2, 0, attr};
  }

  // Makes `n` a convolution that adds `shift` to each of the `channels` channels of `input`
  // and changes nothing else: one weight of 1 a channel, no padding. It keeps its name.
  void make_channel_shift(Node& n, const std::string& input, std::int64_t channels, float shift) {
    const auto c = static_cast<std::size_t>(channels);
    const std::string stem = n.outputs[0];
    std::vector<Field> rest;
    for (const auto& f : n.rest)
      if (f.number == 3) rest.push_back(f);  // the node's name
    rest.push_back(new_attribute("group", channels));
    n.op = "Conv";
    n.inputs = {input, add_constant(stem, {{channels, 1, 1, 1}, std::vector<float>(c, 1.0f)}),
                add_constant(stem, {{channels}, std::vector<float>(c, shift)})};
    n.rest = std::move(rest);
  }

  // The one node reading `name`, if exactly one does.
  Node* sole_reader(const std::string& name) {
    if (uses[name] != 1) return nullptr;
    for (auto& n : nodes)
      if (!n.dead && std::ranges::count(n.inputs, name) == 1) return &n;
    return nullptr;
  }

  std::optional<Floats> constant(const std::string& name) const {
    if (const auto mine = made_values_.find(name); mine != made_values_.end()) return mine->second;
    const auto at = producer.find(name);
    if (at == producer.end() || nodes[at->second].op != "Constant") return std::nullopt;
    for (const auto& f : nodes[at->second].rest) {
      auto a = attribute(f);
      if (!a || a->first != "value") continue;
      for (const auto& v : a->second)
        if (v.number == kAttrTensor && v.wire == 2) return tensor_floats(v.bytes);
    }
    return std::nullopt;
  }

  // The single number `n` combines with `other`, when its second input is one.
  std::optional<float> scalar_beside(const Node& n, const std::string& other) const {
    if (n.inputs.size() != 2 || n.inputs[0] == n.inputs[1]) return std::nullopt;
    const std::string& k = n.inputs[0] == other ? n.inputs[1] : n.inputs[0];
    if (n.inputs[0] != other && n.inputs[1] != other) return std::nullopt;
    auto v = constant(k);
    if (!v || v->values.size() != 1) return std::nullopt;
    return v->values[0];
  }

  // A new Constant node holding `values`; answers its name.
  std::string add_constant(std::string_view stem, const Floats& t) {
    const std::string name = add_constant(stem, t.dims, kFloatType, t.values);
    made_values_.emplace(name, t);
    return name;
  }

  // A new Constant node of any element type holding `values` as stored.
  template <class T>
  std::string add_constant(std::string_view stem, const std::vector<std::int64_t>& dims,
                           std::uint64_t type, const std::vector<T>& values) {
    std::string name;
    do name = fmt::format("{}.folded{}", stem, serial_++);
    while (producer.contains(name) || uses.contains(name) || taken_.contains(name));
    taken_.insert(name);
    std::string tensor;
    for (auto d : dims) put_number(tensor, kDims, static_cast<std::uint64_t>(d));
    put_number(tensor, kDataType, type);
    put_bytes(tensor, kTensorName, name);
    put_bytes(tensor, kRawData,
              {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)});
    std::string attr;
    put_bytes(attr, kAttrName, "value");
    put_bytes(attr, kAttrTensor, tensor);
    put_number(attr, kAttrType, kAttrIsTensor);
    std::string node;
    put_bytes(node, kOutput, name);
    put_bytes(node, kOpType, "Constant");
    put_bytes(node, kAttribute, attr);
    made.push_back(std::move(node));
    return name;
  }

 private:
  int serial_ = 0;
  std::set<std::string> taken_;
  std::map<std::string, Floats, std::less<>> made_values_;
};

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
// into the weights and bias, and rounding to [0, 1] in steps of 1/255 is the clip. Between
// 8-bit operators nothing goes back to floats; where a float operator reads or writes such
// a tensor, it is converted there.
constexpr std::uint64_t kUint8Type = 2, kInt8Type = 3, kInt32Type = 6;
constexpr std::string_view kEightBitDomain = "com.microsoft";
constexpr std::uint32_t kNodeDomain = 7;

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
};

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
  std::set<std::string, std::less<>> eight_bit, moved;
  for (const auto& c : out) {
    const std::size_t last = c.gate ? *c.gate : c.relu ? *c.relu : c.node;
    eight_bit.insert(g.nodes[last].outputs[0]);
  }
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
           bool detection)
      : g_(g), ranges_(ranges), detection_(detection) {}

  int apply() {
    int made = 0;
    const auto candidates = eight_bit_candidates(g_, detection_);
    find_floors(candidates);
    for (const Candidate& c : candidates) {
      if (!std::ranges::all_of(c.measured, [&](const auto& t) { return steps(t).has_value(); }))
        continue;
      const std::string& op = g_.nodes[c.node].op;
      const bool done = op == "Conv"                              ? conv(c)
                        : op == "Mul"                             ? product(c)
                        : moves_values_only(g_, g_.nodes[c.node]) ? moved(c)
                                                                  : sum_or_stack(c);
      made += done;
    }
    if (made > 0) place_conversions();
    return made;
  }

 private:
  Graph& g_;
  const std::map<std::string, std::pair<float, float>, std::less<>>& ranges_;
  bool detection_;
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
      if (n.op != "Mul") continue;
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

  bool conv(const Candidate& c) {
    Node& n = g_.nodes[c.node];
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
    const Steps in_steps = *steps(n.inputs[0]);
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
    n.op = "QLinearConv";
    n.inputs = {
        small(n.inputs[0]),
        in.scale,
        in.zero,
        g_.add_constant(stem, w->dims, kInt8Type, weights),
        g_.add_constant(stem, per_channel, kFloatType, scales),
        g_.add_constant(stem, per_channel, kInt8Type, std::vector<std::int8_t>(out_channels, 0)),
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
    const auto at = held_.find(t);
    if (at != held_.end()) return at->second.steps;
    return steps(t).value_or(kGateSteps);  // an input without a range is a gate's
  }

  // Whether `t` has steps of its own: measured, or made 8-bit by an operator before.
  bool known(const std::string& t) const { return held_.contains(t) || steps(t).has_value(); }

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
    if (!std::ranges::all_of(n.inputs, [&](const auto& in) { return known(in); })) return false;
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
    // QLinearMul's inputs: a, its scale and zero; b, its scale and zero; the answer's.
    std::vector<std::string> inputs;
    for (const std::string& t : {n.inputs[0], n.inputs[1], n.outputs[0]}) {
      const Held& h = hold(t, steps_of(t));
      if (inputs.size() < 6) inputs.push_back(small(t));
      inputs.push_back(h.scale);
      inputs.push_back(h.zero);
    }
    made_here_.insert(n.outputs[0]);
    n.op = "QLinearMul";
    n.inputs = std::move(inputs);
    n.outputs = {small(n.outputs[0])};
    mark_eight_bit(n);
    return true;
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

// A model taken apart: its fields, its graph's fields and the graph's nodes.
struct Opened {
  std::vector<Field> top;
  const Field* graph_field = nullptr;
  std::vector<Field> graph_fields;
  Graph g;
};

std::optional<Opened> open_model(std::string_view model) {
  Opened o;
  auto top = parse(model);
  if (!top) return std::nullopt;
  o.top = std::move(*top);
  for (const auto& f : o.top)
    if (f.number == 7 && f.wire == 2) o.graph_field = &f;  // ModelProto.graph
  auto graph_fields = o.graph_field ? parse(o.graph_field->bytes) : std::nullopt;
  if (!graph_fields) return std::nullopt;
  o.graph_fields = std::move(*graph_fields);
  Graph& g = o.g;
  for (const auto& f : o.graph_fields) {
    if (f.number == 12 && f.wire == 2) {  // GraphProto.output: a ValueInfoProto
      const auto info = parse(f.bytes);
      if (!info) return std::nullopt;
      for (const auto& i : *info)
        if (i.number == 1 && i.wire == 2) g.outputs.insert(std::string(i.bytes));
    }
    if (f.number != 1 || f.wire != 2) continue;  // GraphProto.node
    const auto fields = parse(f.bytes);
    if (!fields) return std::nullopt;
    Node n;
    for (const auto& nf : *fields) {
      if (nf.number == kInput && nf.wire == 2)
        n.inputs.emplace_back(nf.bytes);
      else if (nf.number == kOutput && nf.wire == 2)
        n.outputs.emplace_back(nf.bytes);
      else if (nf.number == kOpType && nf.wire == 2)
        n.op = nf.bytes;
      else
        n.rest.push_back(nf);
    }
    g.nodes.push_back(std::move(n));
  }
  g.index();
  return o;
}

// The model with the graph's nodes as they now stand, its other fields as they were, and
// `extra_outputs` added to the graph's outputs as float tensors.
std::string written(const Opened& o, const std::vector<std::string>& extra_outputs,
                    bool eight_bit) {
  // The new constants come first, so each is made before it is read.
  std::string graph;
  for (const auto& c : o.g.made) put_bytes(graph, 1, c);
  for (const auto& n : o.g.nodes)
    if (!n.dead) put_bytes(graph, 1, encode(n));
  for (const auto& f : o.graph_fields)
    if (f.number != 1) put(graph, f);
  for (const auto& name : extra_outputs) {
    std::string tensor_type, type, info;
    put_number(tensor_type, 1, kFloatType);  // TypeProto.Tensor.elem_type
    put_bytes(type, 1, tensor_type);         // TypeProto.tensor_type
    put_bytes(info, 1, name);
    put_bytes(info, 2, type);
    put_bytes(graph, 12, info);
  }
  std::string out;
  for (const auto& f : o.top) {
    if (&f == o.graph_field)
      put_bytes(out, 7, graph);
    else
      put(out, f);
  }
  if (eight_bit) {  // ModelProto.opset_import
    std::string opset;
    put_bytes(opset, 1, kEightBitDomain);
    put_number(opset, 2, 1);
    put_bytes(out, 8, opset);
  }
  return out;
}

int fold(Graph& g, Rewritten& out, bool detection) {
  out.folded = detection ? unfold_transposed(g) + fold_batch_norm(g) : 0;
  out.folded += fold_scale_and_shift(g);
  out.hard_swish = merge_hard_swish(g);
  out.folded += fold_into_next(g);
  return out.folded + out.hard_swish;
}

bool imports_eight_bit_domain(const Opened& o) {
  for (const auto& f : o.top) {
    if (f.number != 8 || f.wire != 2) continue;
    const auto opset = parse(f.bytes);
    if (!opset) continue;
    for (const auto& v : *opset)
      if (v.number == 1 && v.wire == 2 && v.bytes == kEightBitDomain) return true;
  }
  return false;
}

}  // namespace

Rewritten fold_activations(std::string model, std::span<const Range> ranges, bool detection) {
  Rewritten out;
  auto opened = open_model(model);
  if (!opened) return {std::move(model)};
  const int folded = fold(opened->g, out, detection);
  if (!ranges.empty() && !imports_eight_bit_domain(*opened))
    out.eight_bit = EightBit(opened->g, by_name(ranges), detection).apply();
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

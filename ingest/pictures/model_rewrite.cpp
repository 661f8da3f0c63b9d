#include "ingest/pictures/model_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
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

  void index() {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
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
    std::string name;
    do name = fmt::format("{}.folded{}", stem, serial_++);
    while (producer.contains(name) || uses.contains(name) || taken_.contains(name));
    taken_.insert(name);
    std::string tensor;
    for (auto d : t.dims) put_number(tensor, kDims, static_cast<std::uint64_t>(d));
    put_number(tensor, kDataType, kFloatType);
    put_bytes(tensor, kTensorName, name);
    put_bytes(tensor, kRawData,
              {reinterpret_cast<const char*>(t.values.data()), t.values.size() * sizeof(float)});
    std::string attr;
    put_bytes(attr, kAttrName, "value");
    put_bytes(attr, kAttrTensor, tensor);
    put_number(attr, kAttrType, kAttrIsTensor);
    std::string node;
    put_bytes(node, kOutput, name);
    put_bytes(node, kOpType, "Constant");
    put_bytes(node, kAttribute, attr);
    made.push_back(std::move(node));
    made_values_.emplace(name, t);
    return name;
  }

 private:
  int serial_ = 0;
  std::set<std::string> taken_;
  std::map<std::string, Floats, std::less<>> made_values_;
};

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
    Floats bias{{weights->dims[0]}, std::vector<float>(out_channels, 0.0f)};
    if (conv.inputs.size() > 2) {
      auto given = g.constant(conv.inputs[2]);
      if (!given || given->values.size() != out_channels) continue;
      bias.values = std::move(given->values);
    }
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

}  // namespace

Rewritten fold_activations(std::string model) {
  Rewritten out;
  const auto top = parse(model);
  if (!top) return {std::move(model)};
  const Field* graph_field = nullptr;
  for (const auto& f : *top)
    if (f.number == 7 && f.wire == 2) graph_field = &f;  // ModelProto.graph
  const auto graph_fields = graph_field ? parse(graph_field->bytes) : std::nullopt;
  if (!graph_fields) return {std::move(model)};

  Graph g;
  for (const auto& f : *graph_fields) {
    if (f.number == 12 && f.wire == 2) {  // GraphProto.output: a ValueInfoProto
      const auto info = parse(f.bytes);
      if (!info) return {std::move(model)};
      for (const auto& i : *info)
        if (i.number == 1 && i.wire == 2) ++g.uses[std::string(i.bytes)];
    }
    if (f.number != 1 || f.wire != 2) continue;  // GraphProto.node
    const auto fields = parse(f.bytes);
    if (!fields) return {std::move(model)};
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
  out.folded = fold_scale_and_shift(g);
  out.hard_swish = merge_hard_swish(g);
  out.folded += fold_into_next(g);
  if (out.folded == 0 && out.hard_swish == 0) {
    out.model = std::move(model);
    return out;
  }

  // The new constants come first, so each is made before it is read.
  std::string graph;
  for (const auto& c : g.made) put_bytes(graph, 1, c);
  for (const auto& n : g.nodes)
    if (!n.dead) put_bytes(graph, 1, encode(n));
  for (const auto& f : *graph_fields)
    if (f.number != 1) put(graph, f);
  for (const auto& f : *top) {
    if (&f == graph_field)
      put_bytes(out.model, 7, graph);
    else
      put(out.model, f);
  }
  return out;
}

}  // namespace parimonde::ingest::onnx

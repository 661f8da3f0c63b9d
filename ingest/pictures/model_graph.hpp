// An ONNX model's protobuf, read and written as far as the rewrites before loading need:
// a model taken apart into its graph's nodes, constants read and added, and the model
// written back with every field it had. Shared by the rewrites of the activations and of
// the recognition model's output head.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ingest/pictures/onnx_api.hpp"

namespace parimonde::ingest::onnx::graph {

// Protobuf's wire format, as far as ONNX models need it.
struct Field {
  std::uint32_t number = 0;
  std::uint8_t wire = 0;  // 0 varint, 1 fixed64, 2 length-delimited, 5 fixed32
  std::uint64_t value = 0;
  // A view into the buffer that was parsed, never a copy: that buffer has to outlive the field.
  std::string_view bytes;  // of a length-delimited or fixed field
};

// Seven bits a byte, lowest first, the top bit saying that more follow: 0x96 0x01 gives 22 + (1 <<
// 7) = 150. Fails when the input ends early or a tenth byte still asks for more; `in` has then
// already lost the bytes read.
inline bool take_varint(std::string_view& in, std::uint64_t& v) {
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

// Splits one message into its fields in order, without descending into nested ones; callers parse
// `bytes` again for those. One malformed field fails the whole message, as the start of the next
// field could not be found.
inline std::optional<std::vector<Field>> parse(std::string_view in) {
  std::vector<Field> out;
  while (!in.empty()) {
    std::uint64_t key = 0;
    if (!take_varint(in, key)) return std::nullopt;
    // A key of 0x0A is field 1 with wire type 2.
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

// The loop tests at its end so that 0 still writes one byte. 300 is written as 0xAC 0x02.
inline void put_varint(std::string& out, std::uint64_t v) {
  do {
    auto b = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
    if (v) b |= 0x80;
    out += static_cast<char>(b);
  } while (v);
}

// The inverse of parse. Fixed fields carry no length, so their `bytes` must be exactly 8 or 4
// long, as parse leaves them.
inline void put(std::string& out, const Field& f) {
  put_varint(out, std::uint64_t{f.number} << 3 | f.wire);
  if (f.wire == 0) return put_varint(out, f.value);
  if (f.wire == 2) put_varint(out, f.bytes.size());
  out += f.bytes;
}

inline void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes) {
  put(out, {number, 2, 0, bytes});
}

inline void put_number(std::string& out, std::uint32_t number, std::uint64_t v) {
  put(out, {number, 0, v, {}});
}

inline void put_float(std::string& out, std::uint32_t number, float v) {
  char raw[4];
  std::memcpy(raw, &v, 4);
  put(out, {number, 5, 0, {raw, 4}});
}

// Reads four bytes without checking, so callers pass only fixed32 fields or slices of a length
// divisible by 4. memcpy is used because the bytes may lie at any alignment.
inline float as_float(std::string_view four) {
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
inline constexpr std::uint64_t kFloatType = 1, kAttrIsFloat = 1, kAttrIsInt = 2, kAttrIsTensor = 4;

struct Node {
  std::string op;
  std::vector<std::string> inputs, outputs;
  // Every field besides inputs, outputs and operator, attributes included, in the order read.
  // Their bytes belong to the model string, to Graph::held or to a constant that lives as long as
  // the program.
  std::vector<Field> rest;
  // Dead nodes are skipped by index and written but stay in the vector, so the indices others hold
  // remain right.
  bool dead = false;
};

// Values in row-major order, as many as the product of `dims`; no dims at all means a single
// number.
struct Floats {
  std::vector<std::int64_t> dims;
  std::vector<float> values;
};

// Accepts a tensor only when it can vouch for every value: float elements, stored in the model
// itself, in one of the two encodings and not both, and matching the shape. Anything else gives
// none, which the rewrites take as "not a constant" and leave alone.
inline std::optional<Floats> tensor_floats(std::string_view tensor) {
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
    // Repeated integers may come one to a field or packed into a single one; both forms are read.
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
  // Starting from 1 makes a tensor without dims expect one value, while [2, 3] expects 6.
  std::size_t count = 1;
  for (auto d : out.dims) {
    if (d < 0) return std::nullopt;
    count *= static_cast<std::size_t>(d);
  }
  if (count != out.values.size()) return std::nullopt;
  return out;
}

// An attribute's name and its fields.
inline std::optional<std::pair<std::string_view, std::vector<Field>>> attribute(const Field& f) {
  if (f.number != kAttribute || f.wire != 2) return std::nullopt;
  auto fields = parse(f.bytes);
  if (!fields) return std::nullopt;
  for (const auto& a : *fields)
    if (a.number == kAttrName && a.wire == 2) return std::pair{a.bytes, std::move(*fields)};
  return std::nullopt;
}

// None both when the attribute is absent and when it holds no float, so callers put the operator's
// default in its place themselves.
inline std::optional<float> float_attribute(const Node& n, std::string_view name) {
  for (const auto& f : n.rest) {
    auto a = attribute(f);
    if (!a || a->first != name) continue;
    for (const auto& v : a->second)
      if (v.number == kAttrFloat && v.wire == 5) return as_float(v.bytes);
  }
  return std::nullopt;
}

inline std::optional<std::int64_t> int_attribute(const Node& n, std::string_view name) {
  for (const auto& f : n.rest) {
    auto a = attribute(f);
    if (!a || a->first != name) continue;
    for (const auto& v : a->second)
      if (v.number == kAttrInt && v.wire == 0) return static_cast<std::int64_t>(v.value);
  }
  return std::nullopt;
}

// Inputs are told apart by position, so their order is kept and an empty name, ONNX's mark for an
// omitted input, is still written.
inline std::string encode(const Node& n) {
  std::string out;
  for (const auto& i : n.inputs) put_bytes(out, kInput, i);
  for (const auto& o : n.outputs) put_bytes(out, kOutput, o);
  put_bytes(out, kOpType, n.op);
  for (const auto& f : n.rest) put(out, f);
  return out;
}

// The nodes under rewriting, with lookups by tensor name. `producer` and `uses` are a snapshot
// taken by index(): edits to nodes do not reach them, so a pass that adds nodes or relies on its
// own new tensors has to call index() again. New constants are not among `nodes`; they wait
// encoded in `made`, and float ones are also remembered by value so that a later fold can read
// what an earlier one made.
class Graph {
 public:
  std::vector<Node> nodes;
  std::vector<std::string> made;  // encoded constants added by the rewrites
  // A deque, because adding to its end never moves the strings already there; in a vector, growth
  // could move short strings and leave the fields' views dangling.
  std::deque<std::string> held;   // bytes the new attributes' fields point into
  std::map<std::string, std::size_t, std::less<>> producer;
  // Counts inputs, not nodes: a node that reads a tensor twice adds 2.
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
    // The field returned is a view of this string, so it is made only after the last append, which
    // might have reallocated it.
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
    // One group a channel and weights of shape [channels, 1, 1, 1] keep the channels apart: each
    // output is 1 · x + shift. The old attributes are dropped, since those of the former operator
    // would mean nothing to a Conv.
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
    // When the single use is the graph's own output, the search below finds no node and the answer
    // is null. The lookup may add a zero entry to `uses`.
    if (uses[name] != 1) return nullptr;
    for (auto& n : nodes)
      if (!n.dead && std::ranges::count(n.inputs, name) == 1) return &n;
    return nullptr;
  }

  // Finds floats made by add_constant first, then those of Constant nodes in the model. Integer
  // constants, and weights kept as graph initializers, count as not constant.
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
    // The number may be on either side, so for an operator where order matters, such as Div, the
    // caller must check the inputs' places itself.
    if (n.inputs.size() != 2 || n.inputs[0] == n.inputs[1]) return std::nullopt;
    const std::string& k = n.inputs[0] == other ? n.inputs[1] : n.inputs[0];
    if (n.inputs[0] != other && n.inputs[1] != other) return std::nullopt;
    auto v = constant(k);
    if (!v || v->values.size() != 1) return std::nullopt;
    return v->values[0];
  }

  // A new Constant node holding `values`; answers its name.
  std::string add_constant(std::string_view stem, const Floats& t) {
    // Remembering the values is what lets constant() find this tensor; the form below, used
    // directly, leaves its constants unknown to it.
    const std::string name = add_constant(stem, t.dims, kFloatType, t.values);
    made_values_.emplace(name, t);
    return name;
  }

  // A new Constant node of any element type holding `values` as stored.
  template <class T>
  std::string add_constant(std::string_view stem, const std::vector<std::int64_t>& dims,
                           std::uint64_t type, const std::vector<T>& values) {
    // The first constant for "y" may be "y.folded0". The serial is shared by all stems, and
    // `taken_` is checked as well because new constants do not show in `producer`.
    std::string name;
    do name = fmt::format("{}.folded{}", stem, serial_++);
    while (producer.contains(name) || uses.contains(name) || taken_.contains(name));
    taken_.insert(name);
    std::string tensor;
    for (auto d : dims) put_number(tensor, kDims, static_cast<std::uint64_t>(d));
    put_number(tensor, kDataType, type);
    put_bytes(tensor, kTensorName, name);
    // The elements' bytes are copied as they lie in memory, so `values` need not outlive the call.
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

inline constexpr std::uint64_t kUint8Type = 2, kInt8Type = 3, kInt32Type = 6;
inline constexpr std::string_view kEightBitDomain = "com.microsoft";
inline constexpr std::uint32_t kNodeDomain = 7;

// A model taken apart: its fields, its graph's fields and the graph's nodes.
struct Opened {
  // `graph_field` points at an element of `top`, and the fields view the model's text. Moving an
  // Opened keeps both right; in a copy the pointer would still aim at the original's `top`.
  std::vector<Field> top;
  const Field* graph_field = nullptr;
  std::vector<Field> graph_fields;
  Graph g;
};

// Parses three levels deep: the model, its graph, then each node and output. Failure at any of
// them gives none, so no rewrite starts from half a graph.
inline std::optional<Opened> open_model(std::string_view model) {
  Opened o;
  auto top = parse(model);
  if (!top) return std::nullopt;
  // Moved into place before the pointer to the graph's field is taken, which would otherwise not
  // point into `o.top`.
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
inline std::string written(const Opened& o, const std::vector<std::string>& extra_outputs,
                           bool eight_bit) {
  // The new constants come first, so each is made before it is read.
  std::string graph;
  for (const auto& c : o.g.made) put_bytes(graph, 1, c);
  for (const auto& n : o.g.nodes)
    if (!n.dead) put_bytes(graph, 1, encode(n));
  // The old node fields are left out, having been replaced above; protobuf lets fields of
  // different numbers come in any order.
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
    // Compared by address, so just the field that was opened is replaced and the others are copied
    // byte for byte.
    if (&f == o.graph_field)
      put_bytes(out, 7, graph);
    else
      put(out, f);
  }
  const bool tables =
      std::ranges::any_of(o.g.nodes, [](const Node& n) { return !n.dead && n.op == kTableOp; });
  for (const std::string_view domain : {kEightBitDomain, std::string_view(kTableDomain)}) {
    // Without `eight_bit` no import is added. With it the 8-bit domain is, and the table domain
    // only if a live node uses the table operator.
    if (!eight_bit || (domain == kTableDomain && !tables)) continue;
    std::string opset;  // ModelProto.opset_import
    put_bytes(opset, 1, domain);
    put_number(opset, 2, 1);
    put_bytes(out, 8, opset);
  }
  return out;
}

// Tells callers whether that import is already there, so that written() is not asked to add it
// twice. An import that cannot be parsed is passed over.
inline bool imports_eight_bit_domain(const Opened& o) {
  for (const auto& f : o.top) {
    if (f.number != 8 || f.wire != 2) continue;
    const auto opset = parse(f.bytes);
    if (!opset) continue;
    for (const auto& v : *opset)
      if (v.number == 1 && v.wire == 2 && v.bytes == kEightBitDomain) return true;
  }
  return false;
}

}  // namespace parimonde::ingest::onnx::graph

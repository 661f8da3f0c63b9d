// Just enough protobuf to write small ONNX models for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace parimonde::ingest::onnx::testing {

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes AC 02. The loop
// tests at the end so that 0 still gives one byte.
inline std::string varint(std::uint64_t v) {
  std::string out;
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out += static_cast<char>(b);
  } while (v);
  return out;
}
// The key is the field number shifted left by three, with the wire type in the low bits: 0 here
// for a varint.
inline std::string field(int number, std::uint64_t value) {
  return varint(number << 3) + varint(value);
}
// Wire type 2 puts the length before the bytes, which may be text or a whole nested message: field
// 1 holding "ab" is 0A 02 61 62.
inline std::string field(int number, const std::string& bytes) {
  return varint(number << 3 | 2) + varint(bytes.size()) + bytes;
}
// Wire type 5 is four raw bytes, copied in the host's order; protobuf expects them little-endian.
inline std::string float_field(int number, float v) {
  std::string raw(4, '\0');
  std::memcpy(raw.data(), &v, 4);
  return varint(number << 3 | 5) + raw;
}

// A float tensor's type and shape; a dimension of -1 is free (named "n").
inline std::string value_info(const std::string& name, const std::vector<std::int64_t>& dims) {
  std::string shape;
  for (auto d : dims)
    shape += field(1, d < 0 ? field(2, std::string("n")) : field(1, static_cast<std::uint64_t>(d)));
  const std::string tensor = field(1, std::uint64_t{1}) + field(2, shape);
  return field(1, name) + field(2, field(1, tensor));
}

// `attributes` is appended as it stands, so it must already be encoded as fields, as
// float_attribute returns them.
inline std::string node(const std::string& op, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs,
                        const std::string& attributes = "") {
  std::string out;
  for (const auto& i : inputs) out += field(1, i);
  for (const auto& o : outputs) out += field(2, o);
  return out + field(4, op) + attributes;
}

inline std::string float_attribute(const std::string& name, float v) {
  return field(5, field(1, name) + float_field(2, v) + field(20, std::uint64_t{1}));
}

// A Constant node giving `values` in `dims` as `name`, of ONNX element type `type`.
template <class T>
std::string constant(const std::string& name, const std::vector<std::int64_t>& dims,
                     const std::vector<T>& values, std::uint64_t type) {
  // Nothing checks that `dims` multiply to the number of values, or that T fits `type`: the caller
  // must keep them in step.
  std::string tensor;
  for (auto d : dims) tensor += field(1, static_cast<std::uint64_t>(d));
  std::string raw(values.size() * sizeof(T), '\0');
  std::memcpy(raw.data(), values.data(), raw.size());
  tensor += field(2, type) + field(9, raw);
  return node(
      "Constant", {}, {name},
      field(5, field(1, std::string("value")) + field(5, tensor) + field(20, std::uint64_t{4})));
}
inline std::string constant(const std::string& name, const std::vector<std::int64_t>& dims,
                            const std::vector<float>& values) {
  return constant(name, dims, values, 1);
}

// `inputs` and `outputs` go into the graph unwrapped, so the caller must already have put each
// value_info in its graph field.
inline std::string model(const std::vector<std::string>& nodes, const std::string& inputs,
                         const std::string& outputs, std::uint64_t opset) {
  std::string graph;
  for (const auto& n : nodes) graph += field(1, n);
  graph += field(2, std::string("g")) + inputs + outputs;
  const std::string version = field(1, std::string("")) + field(2, opset);
  return field(1, std::uint64_t{8}) + field(2, std::string("parimonde-test")) + field(7, graph) +
         field(8, version);
}

}  // namespace parimonde::ingest::onnx::testing

// The PP-OCR models as exported spell their activations out in single operators: a learnt
// scale and shift after every convolution (Mul and Add by one number each) and hard swish
// as x * clip(x + 3, 0, 6) / 6 (Add, Clip, Mul, Div). Each operator is a pass over a whole
// feature map, and together they took most of a page's time, more than the convolutions.
// Before a model is loaded the scale and shift are folded into the convolution before them
// (and, after an activation, as far as padding allows into the one after), and hard swish
// becomes HardSigmoid and Mul. What is left is spelt in operators the runtime can run in
// its blocked channel layout (HardSigmoid as the activation of a convolution that passes
// its input on, a shift before a padded convolution as a convolution adding it), since
// every other operator makes it copy the map out of that layout and back. Everything else
// is kept byte for byte. The answers agree to float rounding.
// Given the ranges its tensors take, the folded model can also run in 8 bits, where the
// runtime's integer kernels do the convolutions several times faster; the answers then
// agree to within a few 8-bit steps.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace parimonde::ingest::onnx {

struct Rewritten {
  std::string model;
  int folded = 0;      // scale-and-shift pairs and normalisations taken into a convolution,
                       // and transposed convolutions made ordinary ones
  int hard_swish = 0;  // hard swish chains made a gate and a product
  int eight_bit = 0;   // operators made to run in 8 bits
  int tables = 0;      // of them, hard swish's gates and products made one table of bytes
};

// The values a tensor of the folded model was seen to take over sample input: what its
// 8-bit steps must span.
struct Range {
  std::string tensor;
  float lo = 0, hi = 0;
};

// Whether this processor's 8-bit kernels multiply unsigned activations by signed weights
// exactly: without VNNI they add each pair of products in 16 bits, which 255 · 127 · 2
// overflows. Elsewhere the weights are unsigned, about a zero of 128, which reads the same
// and is exact everywhere, but took half as long again a line here.
bool signed_weights_exact();

// The model with both rewrites wherever they apply and, given ranges, every convolution
// with constant weights, hard sigmoid gate and product with one whose tensors all have a
// range run in 8 bits, with the global average pools whose input is then 8-bit and the
// scalar scales and shifts between them (weights per output channel, signed where
// `signed_weights`; see model_rewrite.cpp). Unchanged, with nothing counted, when it is
// not an ONNX model this can read (the runtime then says what is wrong with it). With
// `detection`, batch normalisations after convolutions fold too, transposed convolutions
// whose blocks do not overlap become convolutions and DepthToSpace (two in a row, one
// DepthToSpace after both), a Relu after an 8-bit convolution is taken into it, and the
// neck's sums, nearest-neighbour upsampling and stacks between 8-bit operators run in 8
// bits (the detection model's shape; the recognition model keeps the form its ranges were
// measured on). A gate by addition and the product that alone reads it become one table of
// 256 bytes (kTableOp), what the two give each byte, unless not `byte_tables` (for holding
// the two forms against each other).
Rewritten fold_activations(std::string model, std::span<const Range> ranges = {},
                           bool detection = false, bool signed_weights = signed_weights_exact(),
                           bool byte_tables = true);

// The folded model with every tensor the 8-bit form needs a range for added to the graph's
// outputs (after its own), and their names: what a run over sample input measures.
struct Measured {
  std::string model;
  std::vector<std::string> tensors;
};
Measured with_range_outputs(std::string model, bool detection = false);

}  // namespace parimonde::ingest::onnx

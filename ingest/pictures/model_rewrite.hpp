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
#pragma once

#include <string>

namespace parimonde::ingest::onnx {

struct Rewritten {
  std::string model;
  int folded = 0;      // scale-and-shift pairs taken into a convolution, before or after
  int hard_swish = 0;  // hard swish chains made a gate and a product
};

// The model with both rewrites wherever they apply; unchanged, with no rewrites counted,
// when it is not an ONNX model this can read (the runtime then says what is wrong with it).
Rewritten fold_activations(std::string model);

}  // namespace parimonde::ingest::onnx

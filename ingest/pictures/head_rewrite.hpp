// The recognition model ends by weighing each step's 120 features against each of its 6,625
// characters: a matrix product, its bias and a softmax that the graph answers. In floats that
// product and its bias took a tenth of a line, more than any other operator of the 8-bit model.
// Here they become the runtime's 8-bit product, which quantises its input afresh on every run
// (each line's own range, so nothing need be measured beforehand) and adds the bias as it goes;
// the softmax is kept. The weights take one scale a character.
#pragma once

#include <string>

#include "ingest/pictures/model_rewrite.hpp"

namespace parimonde::ingest::onnx {

// `model` with its output head in 8 bits (`eight_bit` 1), or unchanged (0) when the graph
// does not answer Softmax(x · W + b), or x · W + b, with W and b constant floats.
Rewritten head_in_eight_bits(std::string model);

}  // namespace parimonde::ingest::onnx

// The program's resource folder: where scripts/ocr-runtime.sh installs the recogniser's
// runtime ("onnxruntime/") and models ("models/"). Fixed when the program is built.
#pragma once

#include <filesystem>

namespace parimonde::ingest {

std::filesystem::path resource_folder();

}  // namespace parimonde::ingest

// Points the recogniser at the installed models (scripts/ocr-runtime.sh) unless the
// environment already names a models folder.
#pragma once

#include <cstdlib>

#include "ingest/pictures/models_folder.hpp"

namespace parimonde::ingest::testing {

inline void use_installed_models() {
  const char* set = std::getenv("PARIMONDE_MODELS");
  if (!set || !*set) ::setenv("PARIMONDE_MODELS", installed_models().c_str(), 1);
}

}  // namespace parimonde::ingest::testing

// Where the recogniser's three model files are found. The search runs in this order, the
// first match winning: the environment variable PARIMONDE_MODELS when set and not empty
// (taken byte for byte, not checked); the installed folder once the program's start-up has
// set it; the executable's folder joined with "models", then its parent joined with
// "Resources/models", each when that is a directory; and finally the relative "models".
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace parimonde::ingest {

inline constexpr std::string_view kDetectionModel = "pp-ocrv5_mobile_det.onnx";
inline constexpr std::string_view kRecognitionModel = "pp-ocrv5_mobile_rec.onnx";
inline constexpr std::string_view kCharacterList = "ppocrv5_dict.txt";
inline constexpr std::array<std::string_view, 3> kModelFiles = {kDetectionModel, kRecognitionModel,
                                                                kCharacterList};

// Where the installer puts the models: the program's resource folder joined with "models".
std::filesystem::path installed_models();

// Sets the installed folder, once; later calls change nothing and answer false. The
// program's start-up calls it before any document is read.
bool set_installed(const std::filesystem::path& folder);

// Where the recogniser keeps its rewritten models (ingest/pictures/model_cache.hpp): set
// once, by the program's start-up, to a folder in the user's cache folder (never the data
// folder); later calls change nothing and answer false. None until then, and nothing kept.
bool set_model_cache(const std::filesystem::path& folder);
std::optional<std::filesystem::path> model_cache();

// What the search looks at, gathered so the order can be tested apart from the process.
struct ModelSearch {
  std::optional<std::string> environment;  // PARIMONDE_MODELS
  std::optional<std::filesystem::path> installed;
  std::optional<std::filesystem::path> executable;  // the running program's own path
};

std::filesystem::path weights_from(const ModelSearch& search);

// The models folder of this process (never fails).
std::filesystem::path weights();

// The names among the three files for which nothing exists in `folder` (links followed; a
// directory of that name counts as present), in the order detection, recognition, list.
std::vector<std::string_view> absent(const std::filesystem::path& folder);

}  // namespace parimonde::ingest

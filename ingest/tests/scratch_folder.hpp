// The tests' temporary folder with a helper to fill it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

#include "support/testing/temp_folder.hpp"

namespace parimonde::ingest::testing {

class ScratchFolder : public support::testing::TempFolder {
 public:
  // Writes `bytes` to `relative`, creating the folders on the way; the full path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const {
    const auto full = path() / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
  }
};

}  // namespace parimonde::ingest::testing

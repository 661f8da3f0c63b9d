// The joining tests' temporary folder: a fresh folder that TMPDIR names while the object
// lives, so session folders are made inside it and go with it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::joining::testing {

class TemporaryFolder {
 public:
  TemporaryFolder() {
    if (const char* was = ::getenv("TMPDIR")) was_ = was;
    point_at(folder_.path());
  }
  ~TemporaryFolder() {
    if (was_) {
      ::setenv("TMPDIR", was_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  // TMPDIR names `p` instead, until the next call or the end.
  void point_at(const std::filesystem::path& p) { ::setenv("TMPDIR", p.c_str(), 1); }

 private:
  support::testing::TempFolder folder_;  // made before TMPDIR changes
  std::optional<std::string> was_;
};

}  // namespace parimonde::desktop::joining::testing

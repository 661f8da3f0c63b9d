// An open ZIP archive, read only, over a descriptor that vetted opening checked: a path
// that is not a regular file is never handed to the ZIP reader. Closed when dropped. Not
// copyable; moving hands the archive over.
#pragma once

#include <zip.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace parimonde::ingest {

class Archive {
 public:
  struct Failure {
    enum class Stage {
      open,  // the file could not be opened (`why` is the system's text or NOT_ORDINARY)
      zip,   // it is not a ZIP archive the reader takes (`why` is the ZIP reader's text)
    };
    Stage stage;
    std::string why;
    // "could not be opened: {why}", or "this does not look like {what} inside: {why}".
    std::string sentence(std::string_view what) const;
  };

  static support::Result<Archive, Failure> open(const std::filesystem::path& path);

  Archive(Archive&& other) noexcept : zip_(other.zip_) { other.zip_ = nullptr; }
  Archive& operator=(Archive&& other) noexcept;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive();

  // Borrowed; valid while the Archive lives.
  zip_t* get() const { return zip_; }

 private:
  explicit Archive(zip_t* zip) : zip_(zip) {}
  zip_t* zip_;
};

}  // namespace parimonde::ingest

// The module's error: the one way a whole folder scan fails. Single files that cannot be
// taken are not errors (a scan lists them with their sentence), and input/output failures
// of one file travel as support::IoError (support/io_error.hpp).
#pragma once

#include <filesystem>
#include <string>

#include "support/code.hpp"
#include "support/result.hpp"

namespace parimonde::ingest {

class IngestError {
 public:
  enum class Kind {
    NotAFolder,  // the path is neither a folder nor a file, or cannot be examined
  };

  static IngestError not_a_folder(std::filesystem::path path) {
    return IngestError(Kind::NotAFolder, std::move(path));
  }

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  // "{path} is not a folder", the path quoted as sentences quote one (`quoted_path`).
  std::string message() const;

  friend bool operator==(const IngestError&, const IngestError&) = default;

 private:
  IngestError(Kind kind, std::filesystem::path path) : kind_(kind), path_(std::move(path)) {}
  Kind kind_;
  std::filesystem::path path_;
};

inline support::Code code_of(const IngestError&) { return support::Code::InvalidArgument; }

template <class T>
using Result = support::Result<T, IngestError>;

}  // namespace parimonde::ingest

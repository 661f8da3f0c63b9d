// Finding the workbook stream of a legacy Excel file inside its Compound File Binary
// container: the header, the sector allocation tables, the flat list of directory entries,
// the mini stream and one stream chosen by name, nothing more. The file is read once, front
// to back; every chain is bounded by the file's sector count, so a looping table costs a few
// passes at most before it is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "ingest/open_file.hpp"
#include "ingest/sheets/biff_walk.hpp"
#include "support/result.hpp"

namespace parimonde::ingest::biff {

// The bytes of the file, read in order: fill() reads until n bytes have come or the file
// ends (an interrupted read is repeated, any other failure counts as the end).
class Source {
 public:
  virtual ~Source() = default;
  virtual std::size_t fill(char* out, std::size_t n) = 0;
};

// An open file read through an 8 KiB buffer and never past `length`.
class FileSource : public Source {
 public:
  FileSource(OpenFile& file, std::uint64_t length) : file_(file), left_(length) {}
  std::size_t fill(char* out, std::size_t n) override;

 private:
  OpenFile& file_;
  std::uint64_t left_;
  std::string buffer_;
  std::size_t at_ = 0;
};

// The workbook stream, or Overclaimed (a refusal), Unrecognised or Malformed (no verdict).
support::Result<std::string, BiffError> workbook_stream(Source& source, std::uint64_t length);

// The stream walked with a fresh state under `limits`.
WalkAnswer sheets(Source& source, std::uint64_t length, const WalkLimits& limits);

}  // namespace parimonde::ingest::biff

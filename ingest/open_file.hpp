// An owned, read-only file descriptor, closed when the object goes. Only the vetted
// opening (ingest/vetted.hpp) makes one from a path; everything else receives it. Not
// copyable; moving hands the descriptor over.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "support/io_error.hpp"

namespace parimonde::ingest {

class OpenFile {
 public:
  OpenFile() = default;
  // Takes ownership of `fd` (-1 for none).
  explicit OpenFile(int fd) noexcept : fd_(fd) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Gives the descriptor up without closing it; the caller then owns it.
  int release() noexcept;
  void close() noexcept;

  // The open descriptor's metadata.
  support::IoResult<struct stat> status() const;
  // One read request of up to `into.size()` bytes at the current position (an interrupted
  // request is repeated); 0 at the end of the file.
  support::IoResult<std::size_t> read_some(std::span<std::byte> into);
  // Reads until `into` is full or the file ends; the count read.
  support::IoResult<std::size_t> read_full(std::span<std::byte> into);
  // Moves the position (`whence` as for lseek); the new position from the start.
  support::IoResult<std::uint64_t> seek(std::int64_t offset, int whence);
  support::IoResult<std::uint64_t> rewind() { return seek(0, SEEK_SET); }

 private:
  int fd_ = -1;
};

}  // namespace parimonde::ingest

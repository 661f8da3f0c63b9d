// An input stream that reads a sequence of pieces: fixed bytes (the headers of a part of
// a multipart answer) and spans of one open file, read with pread so nothing is loaded
// whole. The stream owns the descriptor and closes it when closed or finalised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace parimonde::desktop::shell {

struct Piece {
  std::string bytes;         // used when length is 0
  std::uint64_t offset = 0;  // a span of the file
  std::uint64_t length = 0;
  static Piece text(std::string s) { return Piece{std::move(s), 0, 0}; }
  static Piece span(std::uint64_t offset, std::uint64_t length) {
    return Piece{{}, offset, length};
  }
  std::uint64_t size() const { return length ? length : bytes.size(); }
};

// A new stream (one reference, the caller's) over `fd`, which it takes.
GInputStream* span_stream_new(int fd, std::vector<Piece> pieces);

}  // namespace parimonde::desktop::shell

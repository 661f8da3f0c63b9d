// Reading a sequence of pieces: fixed bytes (the headers of a part of a multipart answer)
// and spans of one open file, read with pread so nothing is loaded whole. The reader owns
// the descriptor and closes it when it ends; it can be moved, not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

class PieceReader {
 public:
  PieceReader() = default;
  // Takes `fd`.
  PieceReader(int fd, std::vector<Piece> pieces);
  PieceReader(PieceReader&& other) noexcept;
  PieceReader& operator=(PieceReader&& other) noexcept;
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;
  ~PieceReader();

  // The bytes of every piece together.
  std::uint64_t size() const;

  struct Read {
    std::size_t count = 0;  // bytes placed in the buffer; 0 with no error at the end
    int error = 0;          // an errno value, or -1 when the file ended before its span
  };
  // Fills up to `count` bytes. An error is reported only when no byte was placed.
  Read read(char* out, std::size_t count);

  void close();
  // Gives up the descriptor (the caller's to close); the reader then reads nothing.
  int release();

 private:
  int fd_ = -1;
  std::vector<Piece> pieces_;
  std::size_t index_ = 0;     // the piece being read
  std::uint64_t within_ = 0;  // bytes of it already read
};

}  // namespace parimonde::desktop::shell

/*
 * Serves a list of in-memory strings and file spans as one continuous run of bytes. The cursor
 * (index_ and within_) lives in the reader, so each read goes on where the last one stopped, and
 * pread is given explicit offsets, so the descriptor's own position plays no part. fd_ is -1 while
 * no descriptor is owned.
 */
#include "apps/desktop/shell/piece_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace parimonde::desktop::shell {

PieceReader::PieceReader(int fd, std::vector<Piece> pieces) : fd_(fd), pieces_(std::move(pieces)) {}

PieceReader::PieceReader(PieceReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      pieces_(std::move(other.pieces_)),
      index_(other.index_),
      within_(other.within_) {}

PieceReader& PieceReader::operator=(PieceReader&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    pieces_ = std::move(other.pieces_);
    index_ = other.index_;
    within_ = other.within_;
  }
  return *this;
}

PieceReader::~PieceReader() { close(); }

void PieceReader::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int PieceReader::release() {
  pieces_.clear();
  return std::exchange(fd_, -1);
}

std::uint64_t PieceReader::size() const {
  std::uint64_t n = 0;
  for (const Piece& p : pieces_) n += p.size();
  return n;
}

PieceReader::Read PieceReader::read(char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count && index_ < pieces_.size()) {
    const Piece& piece = pieces_[index_];
    const std::uint64_t left = piece.size() - within_;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, count - done));
    if (piece.length == 0) {
      std::copy_n(piece.bytes.data() + within_, want, out + done);
    } else {
      ssize_t n = ::pread(fd_, out + done, want, static_cast<off_t>(piece.offset + within_));
      if (n < 0) {
        if (errno == EINTR) continue;
        // Bytes already placed go out first, without the error; the cursor stands at the failed
        // spot, so the next call tries there again.
        if (done > 0) return {done, 0};
        return {0, errno};
      }
      if (n == 0) return {done, done > 0 ? 0 : -1};  // the file got shorter since it was measured
      want = static_cast<std::size_t>(n);
    }
    done += want;
    within_ += want;
    // One call can cross pieces: 64 bytes wanted from a 40-byte text followed by a 100-byte span
    // take 40, then 24, leaving index_ 1 and within_ 24.
    if (within_ == piece.size()) {
      ++index_;
      within_ = 0;
    }
  }
  return {done, 0};
}

}  // namespace parimonde::desktop::shell

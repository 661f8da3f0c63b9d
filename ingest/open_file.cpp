/*
 * Owns one POSIX descriptor, with -1 standing for none. Moving and closing both swap the number
 * out for -1, so a moved-from or closed object has nothing left for its destructor to close.
 * System call failures come back as IoError values built from errno.
 */
#include "ingest/open_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace parimonde::ingest {

OpenFile::~OpenFile() { close(); }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its descriptor and then take over
  // -1.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int OpenFile::release() noexcept { return std::exchange(fd_, -1); }

void OpenFile::close() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

support::IoResult<struct stat> OpenFile::status() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(support::IoError::last());
  return st;
}

support::IoResult<std::size_t> OpenFile::read_some(std::span<std::byte> into) {
  for (;;) {
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(support::IoError::last());
  }
}

support::IoResult<std::size_t> OpenFile::read_full(std::span<std::byte> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    auto n = read_some(into.subspan(done));
    if (!n) return std::unexpected(std::move(n.error()));
    // A short read only continues the loop; zero bytes means the end. A 10-byte buffer on a 6-byte
    // file gets 6, then 0, and 6 is returned.
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

support::IoResult<std::uint64_t> OpenFile::seek(std::int64_t offset, int whence) {
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) return std::unexpected(support::IoError::last());
  return static_cast<std::uint64_t>(at);
}

}  // namespace parimonde::ingest

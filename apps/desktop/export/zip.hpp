// A ZIP archive of stored entries, streamed into an open file through an output buffer of
// 8192 bytes. Each entry is stored (no compression), dated 1980-01-01 00:00, made on Unix
// as a regular file with mode 0644, and flagged UTF-8 only when its name is not plain
// ASCII. Its local header is written first and its CRC-32 and sizes are written back into
// it when the entry ends (the file must be seekable), so no data descriptor follows.
// ZIP64 records are written wherever a size, an offset or the number of entries passes
// what the classic records hold: an entry announced as large (4 GiB or more) carries a
// ZIP64 extra field from its local header on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/result.hpp"

namespace parimonde::desktop::exporting {

class ZipWriter {
 public:
  // Writes from the current position of `fd`, which must be 0.
  explicit ZipWriter(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }

  // Starts an entry; `large` when its data may reach 2^32 - 1 bytes.
  support::Result<void, std::error_code> begin(std::string name, bool large);
  support::Result<void, std::error_code> write(std::string_view data);
  // Ends the entry. An entry not announced large refuses to reach 2^32 - 1 bytes
  // (errc::file_too_large, nothing of it is kept valid).
  support::Result<void, std::error_code> end();
  // The central directory and the end records; then the buffer is flushed.
  support::Result<void, std::error_code> finish();

  static constexpr std::size_t kBuffer = 8192;

 private:
  struct Entry {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool large = false;
  };
  support::Result<void, std::error_code> put(std::string_view bytes);
  support::Result<void, std::error_code> flush();

  int fd_;
  std::string buffer_;
  std::uint64_t offset_ = 0;  // bytes of the archive so far, buffered ones included
  std::vector<Entry> entries_;
  bool open_ = false;
};

}  // namespace parimonde::desktop::exporting

/*
 * Builds the archive's records byte by byte, low byte first, and sends them through one buffer to
 * the descriptor. For each entry the caller runs begin, then write as often as needed, then end;
 * finish comes once after the last entry. offset_ counts bytes as they enter the buffer, so
 * positions are known before the bytes reach the file. end patches the header already written, and
 * finish builds the central directory from what entries_ kept.
 */
#include "apps/desktop/export/zip.hpp"

#include <unistd.h>
#include <zlib.h>
#include <cerrno>

#include <algorithm>
#include <limits>

namespace parimonde::desktop::exporting {
namespace {

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFFu;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint16_t kMadeBy = (3 << 8) | 63;             // Unix, format 6.3
constexpr std::uint32_t kRegular0644 = 0100644u << 16;
constexpr std::uint16_t kUtf8 = 1 << 11;

std::error_code last_error() { return {errno, std::system_category()}; }

void le16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void le64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// 0xFFFFFFFF in a 32-bit field sends the reader to the ZIP64 data, so a value of exactly that size
// has to count as too large as well.
std::uint32_t clamp32(std::uint64_t v) {
  return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v);
}

// pwrite leaves the descriptor's position alone, so the next flush still appends at the end of the
// archive.
support::Result<void, std::error_code> write_at(int fd, std::string_view bytes, std::uint64_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

support::Result<void, std::error_code> ZipWriter::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return {};
}

// The buffer is flushed as soon as it is full, so there is room at the top of each round: with
// 8190 bytes held, 5 more go in as 2, a flush, then 3.
support::Result<void, std::error_code> ZipWriter::put(std::string_view bytes) {
  offset_ += bytes.size();
  while (!bytes.empty()) {
    const std::size_t room = kBuffer - buffer_.size();
    const std::size_t take = std::min(room, bytes.size());
    buffer_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (buffer_.size() == kBuffer) TRY(flush());
  }
  return {};
}

support::Result<void, std::error_code> ZipWriter::begin(std::string name, bool large) {
  Entry e{std::move(name), offset_, 0, 0, large};
  std::string h;
  le32(h, 0x04034b50);
  le16(h, large ? 45 : 20);
  le16(h, ascii(e.name) ? 0 : kUtf8);
  le16(h, 0);  // stored
  le16(h, 0);  // 00:00:00
  le16(h, kDosDate);
  le32(h, 0);  // CRC-32, written back at the end
  le32(h, large ? kMax32 : 0);
  le32(h, large ? kMax32 : 0);
  le16(h, static_cast<std::uint16_t>(e.name.size()));
  le16(h, large ? 20 : 0);
  h += e.name;
  if (large) {
    le16(h, 0x0001);
    le16(h, 16);
    le64(h, 0);
    le64(h, 0);
  }
  TRY(put(h));
  entries_.push_back(std::move(e));
  open_ = true;
  return {};
}

support::Result<void, std::error_code> ZipWriter::write(std::string_view data) {
  Entry& e = entries_.back();
  // Checked before anything is counted or written: at 4294967290 bytes, 4 more pass and 5 more are
  // refused, since 4294967295 is the ZIP64 mark.
  if (!e.large && e.size + data.size() >= kMax32)
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  e.crc = static_cast<std::uint32_t>(
      ::crc32_z(e.crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  e.size += data.size();
  return put(data);
}

support::Result<void, std::error_code> ZipWriter::end() {
  open_ = false;
  const Entry& e = entries_.back();
  // The header may still sit in the buffer; flushed after the write-back, its placeholders would
  // overwrite the real values.
  TRY(flush());
  std::string crc;
  le32(crc, e.crc);
  if (e.large) {
    // The signature (4 bytes) and five 2-byte fields come before the CRC. The 32-bit sizes after
    // it keep 0xFFFFFFFF, which points to the ZIP64 field.
    TRY(write_at(fd_, crc, e.offset + 14));
    std::string sizes;
    le64(sizes, e.size);
    le64(sizes, e.size);
    // Past the 30 fixed bytes, the name and the extra field's 4-byte head: an entry at 100 with a
    // 5-byte name has its sizes at 139.
    return write_at(fd_, sizes, e.offset + 30 + e.name.size() + 4);
  }
  le32(crc, static_cast<std::uint32_t>(e.size));
  le32(crc, static_cast<std::uint32_t>(e.size));
  return write_at(fd_, crc, e.offset + 14);
}

support::Result<void, std::error_code> ZipWriter::finish() {
  const std::uint64_t directory = offset_;
  for (const Entry& e : entries_) {
    std::string extra;
    // Holds just the values whose 32-bit field is clamped, sizes before offset: a small entry
    // starting past 4 GiB gets the offset alone, 8 bytes, and a stated extra length of 12.
    if (e.size >= kMax32) {
      le64(extra, e.size);
      le64(extra, e.size);
    }
    if (e.offset >= kMax32) le64(extra, e.offset);
    std::string h;
    le32(h, 0x02014b50);
    le16(h, kMadeBy);
    le16(h, extra.empty() && !e.large ? 20 : 45);
    le16(h, ascii(e.name) ? 0 : kUtf8);
    le16(h, 0);
    le16(h, 0);
    le16(h, kDosDate);
    le32(h, e.crc);
    le32(h, clamp32(e.size));
    le32(h, clamp32(e.size));
    le16(h, static_cast<std::uint16_t>(e.name.size()));
    le16(h, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
    le16(h, 0);  // comment
    le16(h, 0);  // disk
    le16(h, 0);  // internal attributes
    le32(h, kRegular0644);
    le32(h, clamp32(e.offset));
    h += e.name;
    if (!extra.empty()) {
      le16(h, 0x0001);
      le16(h, static_cast<std::uint16_t>(extra.size()));
      h += extra;
    }
    TRY(put(h));
  }
  const std::uint64_t size = offset_ - directory;
  const std::uint64_t count = entries_.size();
  if (count >= kMax16 || size >= kMax32 || directory >= kMax32) {
    const std::uint64_t record = offset_;
    std::string z;
    le32(z, 0x06064b50);
    // The length of what follows this field in the record: two 2-byte, two 4-byte and four 8-byte
    // values.
    le64(z, 44);
    le16(z, kMadeBy);
    le16(z, 45);
    le32(z, 0);
    le32(z, 0);
    le64(z, count);
    le64(z, count);
    le64(z, size);
    le64(z, directory);
    le32(z, 0x07064b50);
    le32(z, 0);
    le64(z, record);
    le32(z, 1);
    TRY(put(z));
  }
  std::string end;
  le32(end, 0x06054b50);
  le16(end, 0);
  le16(end, 0);
  le16(end, count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count));
  le16(end, count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count));
  le32(end, clamp32(size));
  le32(end, clamp32(directory));
  le16(end, 0);
  TRY(put(end));
  return flush();
}

}  // namespace parimonde::desktop::exporting

/*
 * Pulls the workbook stream out of a compound file and passes it to the record walk. The header
 * leads to the list of table sectors, those to the sector table, and chains through that table to
 * the directory, the mini stream and the chosen entry, so the steps cannot be reordered. Sectors
 * turns sector numbers into bytes: it reads the source forward only and keeps what it has read,
 * which lets a chain jump back.
 */
#include "ingest/sheets/biff_compound.hpp"
#include "support/result.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace parimonde::ingest::biff {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Following the list of table sectors stops at this value or any above it, so the end mark stops
// it too.
constexpr std::uint32_t kLastDifat = 0xFFFFFFFA;
// Only values above this are dropped from the list; this one stays and is looked up like a sector
// number.
constexpr std::uint32_t kLastFat = 0xFFFFFFFB;
constexpr std::uint64_t kMaxFatSectors = 16'777'216;
constexpr std::uint64_t kMaxMiniFatSectors = 268'435'456;
// Streams of 4096 bytes or more lie in ordinary sectors, shorter ones in the mini stream.
constexpr std::uint64_t kMiniCutoff = 4096;

template <class T>
using Got = support::Result<T, BiffError>;

// Bytes left over after the last full group of four are dropped, so callers refuse odd lengths
// first.
std::vector<std::uint32_t> u32s(std::string_view bytes) {
  std::vector<std::uint32_t> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = u32_at(bytes, 4 * i);
  return out;
}

// Serves the file, with a source to read from, and the mini stream, with a null source and all its
// bytes given at the start.
class Sectors {
 public:
  // The file store: the bytes after the header, read from `source` as needed.
  Sectors(Source* source, std::string preread, std::size_t size, std::uint32_t highest)
      : source_(source), buffer_(std::move(preread)), size_(size), highest_(highest) {}

  // The view points into buffer_ and holds only until the next call, which may grow and move it. A
  // number above highest_ is Unrecognised; one in range but past the last byte is Malformed. The
  // last sector may come back short.
  Got<std::string_view> get(std::uint32_t sector) {
    if (sector > highest_) return std::unexpected(BiffError::Unrecognised);
    const std::uint64_t start = std::uint64_t{sector} * size_, end = start + size_;
    while (source_ && buffer_.size() < end) {
      const std::size_t had = buffer_.size();
      // Reads at least 64 KiB at a time, so asking for sector 0 of 512 bytes also brings in the
      // 127 after it.
      const std::size_t want = std::max<std::size_t>(end - had, 1 << 16);
      buffer_.resize(had + want);
      const std::size_t got = source_->fill(buffer_.data() + had, want);
      buffer_.resize(had + got);
      if (got < want) {
        source_ = nullptr;  // the file ended
      }
    }
    if (start >= buffer_.size()) return std::unexpected(BiffError::Malformed);
    return std::string_view(buffer_).substr(start,
                                            std::min<std::uint64_t>(size_, buffer_.size() - start));
  }

  // Joins sectors until `limit` bytes have come or the chain ends; a chain that ends early gives a
  // shorter result, not an error. With 512-byte sectors and a limit of 5000, nine are taken whole
  // and 392 bytes of the tenth.
  Got<std::string> chain(std::uint32_t first, const std::vector<std::uint32_t>& table,
                         std::uint64_t limit) {
    std::string out;
    if (first == kEndOfChain) return out;
    // A chain without repeats visits at most highest_ + 1 sectors, so going well past that means a
    // loop. With highest_ at 10, the 25th step is refused.
    const std::uint64_t most = 2 * std::uint64_t{highest_} + 4;
    std::uint64_t read = 0;
    for (std::uint32_t at = first;;) {
      if (++read > most) return std::unexpected(BiffError::Overclaimed);
      auto bytes = get(at);
      if (!bytes) return std::unexpected(bytes.error());
      out.append(bytes->substr(0, std::min<std::uint64_t>(bytes->size(), limit - out.size())));
      // Stops before the table is consulted, so the last sector needed may lack a table entry.
      if (out.size() >= limit) break;
      if (at >= table.size()) return std::unexpected(BiffError::Malformed);
      at = table[at];
      if (at == kEndOfChain) break;
    }
    return out;
  }

  std::size_t size() const { return size_; }

 private:
  Source* source_;
  std::string buffer_;
  std::size_t size_;
  std::uint32_t highest_;
};

// Reads 32 two-byte units, drops a leading byte order mark and cuts at the first null. The entry
// must hold at least 64 bytes.
std::string entry_name(std::string_view entry) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < 64; i += 2)
    units.push_back(static_cast<char16_t>(u16_at(entry, i)));
  if (!units.empty() && units[0] == 0xFEFF) units.erase(0, 1);
  const auto nul = units.find(u'\0');
  if (nul != std::u16string::npos) units.resize(nul);
  std::string out;  // names compared here are ASCII; anything else just has to differ
  for (char16_t u : units) out.push_back(u < 0x80 ? static_cast<char>(u) : '\x7F');
  return out;
}

}  // namespace

std::size_t FileSource::fill(char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (at_ == buffer_.size()) {
      if (left_ == 0) break;
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(8192, left_)));
      auto got = file_.read_some(std::as_writable_bytes(std::span(buffer_)));
      if (!got || *got == 0) {
        // Makes the end final: later calls return 0 without trying the file again.
        left_ = 0;
        buffer_.clear();
        at_ = 0;
        break;
      }
      buffer_.resize(*got);
      // A short read is not the end; only what came is deducted and the loop reads on.
      left_ -= *got;
      at_ = 0;
    }
    const std::size_t k = std::min(n - done, buffer_.size() - at_);
    std::memcpy(out + done, buffer_.data() + at_, k);
    done += k;
    at_ += k;
  }
  return done;
}

support::Result<std::string, BiffError> workbook_stream(Source& source, std::uint64_t length) {
  const auto unrecognised = std::unexpected(BiffError::Unrecognised);
  std::string header(512, '\0');
  if (source.fill(header.data(), 512) < 512) return unrecognised;
  if (header.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") != 0) return unrecognised;
  const std::uint16_t major = u16_at(header, 0x1A);
  const std::uint16_t shift = u16_at(header, 0x1E);
  // Sector sizes are powers of two: 9 gives 512 bytes and 12 gives 4096. The 6 gives the 64-byte
  // mini sectors assumed further down.
  if ((shift != 9 && shift != 12) || u16_at(header, 0x20) != 6) return unrecognised;
  const std::size_t size = std::size_t{1} << shift;
  // With 4096-byte sectors the header takes up a whole one (512 + 3584), and sector 0 starts after
  // it.
  if (shift == 12) {
    std::string rest(3584, '\0');
    if (source.fill(rest.data(), rest.size()) < rest.size()) return unrecognised;
  }
  if (u32_at(header, 0x2C) > kMaxFatSectors) return std::unexpected(BiffError::Overclaimed);
  const std::uint32_t mini_fat_sectors = u32_at(header, 0x40);
  if (mini_fat_sectors > kMaxMiniFatSectors) return std::unexpected(BiffError::Overclaimed);
  // Slightly generous, as the header is counted in: 10,240 bytes at shift 9 give 20, though the
  // last sector is number 18. Sectors::get catches the difference.
  const auto n = static_cast<std::uint32_t>(length >> shift);
  Sectors file(&source, {}, size, n);

  std::vector<std::uint32_t> difat = u32s(std::string_view(header).substr(0x4C, 109 * 4));
  std::uint32_t next = u32_at(header, 0x44);
  for (std::uint64_t count = 0; next < kLastDifat;) {
    if (++count > 2 * std::uint64_t{n} + 4) return std::unexpected(BiffError::Overclaimed);
    auto bytes = file.get(next);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() % 4 != 0) return std::unexpected(BiffError::Malformed);
    const auto more = u32s(*bytes);
    difat.insert(difat.end(), more.begin(), more.end());
    if (difat.empty()) return std::unexpected(BiffError::Malformed);
    // The last number in each list sector names the next list sector, so it is taken off before it
    // can pass for a table sector.
    next = difat.back();
    difat.pop_back();
  }
  std::erase_if(difat, [](std::uint32_t s) { return s > kLastFat; });
  // Only n + 1 different numbers are in range, so a longer list must repeat some.
  if (difat.size() > std::uint64_t{n} + 1) return std::unexpected(BiffError::Overclaimed);

  std::vector<std::uint32_t> fat;
  for (const auto s : difat) {
    auto bytes = file.get(s);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() % 4 != 0) return std::unexpected(BiffError::Malformed);
    const auto more = u32s(*bytes);
    // A table entry's index is the sector it belongs to, so the pieces must be joined in list
    // order.
    fat.insert(fat.end(), more.begin(), more.end());
  }
  difat = {};

  // No length is given for the directory, so only the end mark or the step bound stops this chain.
  auto directory = file.chain(u32_at(header, 0x30), fat, UINT64_MAX);
  if (!directory) return std::unexpected(directory.error());
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < directory->size(); at += 128) {
    const std::string_view entry = std::string_view(*directory).substr(at, 128);
    // With 512-byte sectors the size is read from bytes 120 to 123 alone, so an entry may lack its
    // last four bytes.
    if (entry.size() < (shift == 9 ? 124u : 128u)) return std::unexpected(BiffError::Malformed);
    entries.emplace_back(entry);
  }
  directory = {};
  if (entries.empty()) return unrecognised;
  auto start_of = [](std::string_view e) { return u32_at(e, 116); };
  auto size_of = [&](std::string_view e) -> std::uint64_t {
    return shift == 9 ? u32_at(e, 120) : (std::uint64_t{u32_at(e, 124)} << 32 | u32_at(e, 120));
  };
  const std::string& root = entries[0];
  if (major != 3 && start_of(root) == kEndOfChain) return unrecognised;

  std::string mini_stream;
  std::vector<std::uint32_t> mini_fat;
  if (mini_fat_sectors != 0) {
    // The root entry's own stream is the mini stream, stored in ordinary sectors.
    auto stream = file.chain(start_of(root), fat, size_of(root));
    if (!stream) return std::unexpected(stream.error());
    mini_stream = std::move(*stream);
    auto table = file.chain(u32_at(header, 0x3C), fat, std::uint64_t{mini_fat_sectors} * size);
    if (!table) return std::unexpected(table.error());
    if (table->size() % 4 != 0) return std::unexpected(BiffError::Malformed);
    mini_fat = u32s(*table);
  }
  Sectors mini(nullptr, std::move(mini_stream), 64, static_cast<std::uint32_t>(8ull * n));

  // The order here decides, not that of the directory. A hit that proves Unrecognised lets the
  // next spelling be tried; any other failure is final.
  for (const char* wanted : {"Workbook", "Book", "WORKBOOK", "BOOK"}) {
    const auto hit = std::find_if(entries.begin(), entries.end(),
                                  [&](const std::string& e) { return entry_name(e) == wanted; });
    if (hit == entries.end()) continue;
    const std::uint64_t bytes = size_of(*hit);
    auto stream = bytes >= kMiniCutoff ? file.chain(start_of(*hit), fat, bytes)
                                       : mini.chain(start_of(*hit), mini_fat, bytes);
    if (stream) return stream;
    if (stream.error() != BiffError::Unrecognised) return stream;
  }
  return unrecognised;
}

WalkAnswer sheets(Source& source, std::uint64_t length, const WalkLimits& limits) {
  auto stream = workbook_stream(source, length);
  if (!stream) return std::unexpected(WalkFailure{stream.error()});
  WalkState state(limits, stream->size());
  return walk(*stream, state);
}

}  // namespace parimonde::ingest::biff

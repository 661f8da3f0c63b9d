/*
 * Finds a picture's width and height from its header without decoding any pixels. picture_size
 * peeks at the first twelve bytes to choose a format, which leaves them unconsumed, so the chosen
 * parser can still address the file by offsets from its start. The parsers share one Reader that
 * only moves forward, so they must ask for offsets in rising order. A short file, a failed read or
 * an unexpected header gives no size.
 */
#include "ingest/pictures/picture_size.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace parimonde::ingest {
namespace {

// Reads forward through a buffer; any failure or early end makes every later call fail.
class Reader {
 public:
  explicit Reader(OpenFile& file) : file_(file) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool read(void* out, std::size_t n) {
    auto* to = static_cast<std::byte*>(out);
    while (n > 0) {
      // Refills only when the buffer is used up, so one read may span several fills; on failure
      // `out` may be partly written.
      if (at_ == end_ && !fill()) return false;
      const std::size_t take = std::min(n, end_ - at_);
      std::memcpy(to, buffer_.data() + at_, take);
      at_ += take, to += take, n -= take;
    }
    return true;
  }

  bool skip(std::uint64_t n) {
    const std::size_t buffered = end_ - at_;
    if (n <= buffered) {
      at_ += static_cast<std::size_t>(n);
      return true;
    }
    // The file itself already stands at the buffer's end, so only the remainder is sought: with
    // 100 bytes buffered, skipping 300 seeks 200.
    n -= buffered;
    at_ = end_ = 0;
    position_ += n;
    return file_.seek(static_cast<std::int64_t>(n), SEEK_CUR).has_value();
  }

  // Makes the next `n` bytes (at most the buffer's size) available at `out` without
  // consuming them.
  bool peek(void* out, std::size_t n) {
    // A read may bring fewer bytes than asked, hence the loop; unread bytes move to the front
    // first to leave room behind them.
    while (end_ - at_ < n) {
      std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
      end_ -= at_, at_ = 0;
      auto got = file_.read_some(std::span(buffer_).subspan(end_));
      if (!got || *got == 0) return false;
      end_ += *got;
      position_ += *got;
    }
    std::memcpy(out, buffer_.data() + at_, n);
    return true;
  }

  // Moves to `offset` bytes after where reading began.
  bool skip_to(std::uint64_t offset) {
    if (offset < consumed()) return false;
    return skip(offset - consumed());
  }

 private:
  // Bytes fetched but not yet handed out don't count: after 8192 are buffered and 12 read, this is
  // 12.
  std::uint64_t consumed() const { return position_ - (end_ - at_); }
  bool fill() {
    auto n = file_.read_some(std::span(buffer_));
    if (!n || *n == 0) return false;
    at_ = 0, end_ = *n;
    position_ += *n;
    return true;
  }

  OpenFile& file_;
  std::array<std::byte, 8192> buffer_{};
  std::size_t at_ = 0, end_ = 0;
  std::uint64_t position_ = 0;  // bytes buffered or skipped since reading began
};

using Bytes = const unsigned char*;

std::uint32_t be16(Bytes b) { return std::uint32_t(b[0]) << 8 | b[1]; }
std::uint32_t le16(Bytes b) { return std::uint32_t(b[1]) << 8 | b[0]; }
std::uint32_t be32(Bytes b) { return be16(b) << 16 | be16(b + 2); }
std::uint32_t le32(Bytes b) { return le16(b + 2) << 16 | le16(b); }
std::uint32_t le24(Bytes b) { return std::uint32_t(b[2]) << 16 | le16(b); }

// Checks no length: `b` must hold at least `at` plus the magic's size in bytes.
bool starts(Bytes b, std::string_view magic, std::size_t at = 0) {
  return std::memcmp(b + at, magic.data(), magic.size()) == 0;
}

std::optional<PictureSize> png(Reader& r) {
  unsigned char rest[12];  // file bytes 12-23: the first chunk's type, width and height
  if (!r.skip_to(12) || !r.read(rest, 12)) return std::nullopt;
  if (!starts(rest, "IHDR")) return std::nullopt;
  return PictureSize{be32(rest + 4), be32(rest + 8)};
}

std::optional<PictureSize> jpeg(Reader& r) {
  if (!r.skip_to(2)) return std::nullopt;  // the start-of-image marker
  for (;;) {
    unsigned char byte = 0;
    if (!r.read(&byte, 1)) return std::nullopt;
    if (byte != 0xFF) return std::nullopt;
    unsigned char marker = 0xFF;
    // A marker may be preceded by extra 0xFF fill bytes.
    while (marker == 0xFF)
      if (!r.read(&marker, 1)) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    // End of image, start of scan data or a stuffed zero: no frame header came before it, so there
    // is no size to find.
    if (marker == 0xD9 || marker == 0xDA || marker == 0x00) return std::nullopt;
    unsigned char length[2];
    // The length counts its own two bytes; anything less would wrap round in the subtraction
    // below.
    if (!r.read(length, 2) || be16(length) < 2) return std::nullopt;
    // C4, C8 and CC lie in the frame range but don't start a frame.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char sof[5];
      if (be16(length) < 7 || !r.read(sof, 5)) return std::nullopt;
      // After one byte of sample precision comes the height, then the width.
      return PictureSize{be16(sof + 3), be16(sof + 1)};
    }
    if (!r.skip(be16(length) - 2)) return std::nullopt;
  }
}

std::optional<PictureSize> bmp(Reader& r) {
  unsigned char info[12];  // file bytes 14-25: the info header's size, width and height
  if (!r.skip_to(14) || !r.read(info, 12)) return std::nullopt;
  // The 12-byte header holds 16-bit sizes; the longer ones hold signed 32-bit sizes.
  if (le32(info) == 12) return PictureSize{le16(info + 4), le16(info + 6)};
  const auto width = static_cast<std::int32_t>(le32(info + 4));
  const auto height = static_cast<std::int32_t>(le32(info + 8));
  auto magnitude = [](std::int32_t v) {
    // A negative height marks rows stored top to bottom. Subtracting as unsigned avoids overflow
    // for the lowest value, which gives 2147483648.
    return v < 0 ? static_cast<std::uint32_t>(0) - static_cast<std::uint32_t>(v)
                 : static_cast<std::uint32_t>(v);
  };
  return PictureSize{magnitude(width), magnitude(height)};
}

std::optional<PictureSize> tiff(Reader& r, Bytes head) {
  const bool little = head[0] == 'I';
  // The file's first byte settles the byte order of every number that follows.
  auto u16 = [&](Bytes b) { return little ? le16(b) : be16(b); };
  auto u32 = [&](Bytes b) { return little ? le32(b) : be32(b); };
  if (!r.skip_to(u32(head + 4))) return std::nullopt;
  unsigned char count[2];
  if (!r.read(count, 2)) return std::nullopt;
  std::optional<std::uint32_t> width, height;
  for (std::uint32_t i = 0; i < u16(count) && !(width && height); ++i) {
    unsigned char entry[12];
    if (!r.read(entry, 12)) return std::nullopt;
    const std::uint32_t tag = u16(entry), type = u16(entry + 2);
    std::optional<std::uint32_t> value;
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
    // both types are read from entry + 8. Other types leave the value empty.
    if (type == 3)
      value = u16(entry + 8);  // SHORT
    else if (type == 4)
      value = u32(entry + 8);  // LONG
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  if (!width || !height) return std::nullopt;
  return PictureSize{*width, *height};
}

std::optional<PictureSize> webp(Reader& r) {
  unsigned char chunk[18];  // file bytes 12-29: the first chunk's type, size and payload
  if (!r.skip_to(12) || !r.read(chunk, 18)) return std::nullopt;
  Bytes data = chunk + 8;  // file byte 20, the first of the chunk's payload
  if (starts(chunk, "VP8 ")) {
    if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return std::nullopt;
    // The top two bits of each field hold a scaling hint, so only the low 14 are size.
    return PictureSize{le16(data + 6) & 0x3FFF, le16(data + 8) & 0x3FFF};
  }
  if (starts(chunk, "VP8L")) {
    if (data[0] != 0x2F) return std::nullopt;
    const std::uint32_t bits = le32(data + 1);
    // Both sizes are stored less one, packed 14 bits each: 300 by 200 is kept as 299 and, above
    // it, 199.
    return PictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (starts(chunk, "VP8X")) return PictureSize{le24(data + 4) + 1, le24(data + 7) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> picture_size(OpenFile& file) {
  Reader r(file);
  unsigned char head[12];
  // Twelve bytes reach the WEBP mark at offset 8, the furthest any signature goes; a shorter file
  // has no size.
  if (!r.peek(head, 12)) return std::nullopt;
  if (starts(head, "\x89PNG\r\n\x1A\n")) return png(r);
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return jpeg(r);
  if (starts(head, "GIF87a") || starts(head, "GIF89a"))
    return PictureSize{le16(head + 6), le16(head + 8)};
  if (starts(head, "BM")) return bmp(r);
  if (starts(head, {"II*\0", 4}) || starts(head, {"MM\0*", 4})) return tiff(r, head);
  if (starts(head, "RIFF") && starts(head, "WEBP", 8)) return webp(r);
  return std::nullopt;
}

}  // namespace parimonde::ingest

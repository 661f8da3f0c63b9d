/*
 * Decodes PDF streams for qpdf through chains of pipelines whose output is counted. Once
 * registered, a CappedFilter first checks the decode parameters and then builds the chain:
 * decoder, predictor if one is declared, CapPipeline, and qpdf's own `next`. Bytes are pushed down
 * that chain by `write`, and `finish` drains what each stage still holds. CapPipeline and
 * OverrunWatch share one counter per thread, which is how an exceeded cap stays visible after its
 * exception has been swallowed.
 */
#include "ingest/documents/pdf_filters.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFStreamFilter.hh>

namespace parimonde::ingest {
namespace {

// Only ever counts up. A watch compares it with the value at its own start, so watches can overlap
// on a thread and do not see the overruns of other threads.
thread_local std::uint64_t overruns = 0;

// Rows larger than this are refused as decode parameters: no real picture has them, and
// the predictors keep two rows in memory.
constexpr std::uint64_t kMaxRow = 16 * 1024 * 1024;

struct Parameters {
  int predictor = 1;
  std::uint64_t colors = 1, bits = 8, columns = 1;
  bool early_change = true;
  // Rows are padded to whole bytes: 10 columns of one 1-bit colour are 10 bits and take 2 bytes.
  std::uint64_t row_bytes() const { return (columns * colors * bits + 7) / 8; }
  std::uint64_t pixel_bytes() const { return std::max<std::uint64_t>(1, (colors * bits + 7) / 8); }
};

// Undoes a PNG predictor (row type byte, then the row) or the TIFF predictor 2.
class Predictor final : public Pipeline {
 public:
  // With PNG predictors `row_` has one byte more than `previous_`, for the row type. `previous_`
  // starts as zeros, which is what the first row must see above it.
  Predictor(Pipeline* next, const Parameters& p)
      : Pipeline("capped predictor", next),
        p_(p),
        png_(p.predictor >= 10),
        row_(p.row_bytes() + (png_ ? 1 : 0)),
        previous_(p.row_bytes()) {}

  // Input may be split anywhere, so bytes gather in `row_` until a row is full. The row is never
  // empty, because setDecodeParms refuses values below 1, and so each turn makes progress.
  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      const size_t take = std::min(len, row_.size() - filled_);
      std::copy_n(data, take, row_.begin() + static_cast<std::ptrdiff_t>(filled_));
      filled_ += take;
      data += take;
      len -= take;
      if (filled_ == row_.size()) emit(row_.size());
    }
  }
  void finish() override {
    // A short last row is still decoded and passed on, but a lone PNG type byte carries no data
    // and is dropped.
    if (filled_ > (png_ ? 1u : 0u)) emit(filled_);
    getNext()->finish();
  }

 private:
  void emit(size_t length) {
    filled_ = 0;
    if (png_) {
      unpng(length - 1);
      getNext()->write(row_.data() + 1, length - 1);
      std::copy_n(row_.begin() + 1, length - 1, previous_.begin());
    } else {
      untiff(length);
      getNext()->write(row_.data(), length);
    }
  }

  // Works in place from left to right, so `a`, the byte one pixel to the left, is already restored
  // when it is used; `b` is the byte above and `c` the one above left. The type byte of each row
  // picks the rule, whichever PNG predictor from 10 to 15 was declared.
  void unpng(size_t length) {
    unsigned char* x = row_.data() + 1;
    const unsigned char* up = previous_.data();
    const size_t bpp = p_.pixel_bytes();
    for (size_t i = 0; i < length; ++i) {
      const int a = i >= bpp ? x[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
      int add = 0;
      switch (row_[0]) {
        case 0:
          break;
        case 1:
          add = a;
          break;
        case 2:
          add = b;
          break;
        case 3:
          add = (a + b) / 2;
          break;
        case 4: {
          // Picks the neighbour nearest to a + b - c, ties going to `a`, then `b`. With a = 50, b
          // = 60, c = 40 the distances are 20, 10 and 30, so 60 is added.
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          throw std::runtime_error("a row carries an unknown PNG predictor");
      }
      x[i] = static_cast<unsigned char>(x[i] + add);
    }
  }

  // Each sample adds the sample of the same colour before it, modulo its bit width.
  void untiff(size_t length) {
    const std::uint64_t bits = p_.bits, colors = p_.colors;
    if (bits == 8) {
      for (size_t k = colors; k < length; ++k)
        row_[k] = static_cast<unsigned char>(row_[k] + row_[k - colors]);
      return;
    }
    // Counts only samples that lie wholly inside the row, which leaves padding bits alone and
    // keeps a short last row within its bytes.
    const std::uint64_t samples = std::min(p_.columns * colors, length * 8 / bits);
    // For 4-bit samples the mask is 15, so 9 + 10 = 19 becomes 3.
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    auto get = [&](std::uint64_t k) {
      std::uint64_t v = 0;
      for (std::uint64_t b = k * bits; b < (k + 1) * bits; ++b)
        v = (v << 1) | ((row_[b / 8] >> (7 - b % 8)) & 1u);
      return v;
    };
    // Writes the lowest bit of `v` first, from the sample's last bit backwards, mirroring `get`,
    // which reads the highest bit first.
    auto put = [&](std::uint64_t k, std::uint64_t v) {
      for (std::uint64_t b = (k + 1) * bits; b-- > k * bits; v >>= 1) {
        const auto bit = static_cast<unsigned char>(0x80u >> (b % 8));
        row_[b / 8] =
            static_cast<unsigned char>((v & 1u) ? (row_[b / 8] | bit) : (row_[b / 8] & ~bit));
      }
    };
    for (std::uint64_t k = colors; k < samples; ++k) put(k, (get(k) + get(k - colors)) & mask);
  }

  Parameters p_;
  bool png_;
  std::vector<unsigned char> row_, previous_;
  size_t filled_ = 0;
};

// PDF's LZW: 9- to 12-bit codes, 256 clears the table, 257 ends the data.
class LzwDecoder final : public Pipeline {
 public:
  LzwDecoder(Pipeline* next, bool early_change)
      : Pipeline("capped lzw", next), early_(early_change ? 1 : 0) {
    reset();
  }

  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len && !ended_; ++i) {
      // Fewer than `width_` bits, at most 11, are left over from the previous byte, so 8 more
      // always fit in 32 bits. At width 9 the second byte makes 16 bits: one code is taken and 7
      // bits stay.
      bits_ = (bits_ << 8) | data[i];
      held_ += 8;
      while (held_ >= width_ && !ended_) {
        held_ -= width_;
        code((bits_ >> held_) & ((1u << width_) - 1));
      }
      bits_ &= (1u << held_) - 1;
    }
  }
  void finish() override {
    flush();
    getNext()->finish();
  }

 private:
  // A table string is stored as the code of its prefix plus one last byte. `first` and `length`
  // are kept so that neither needs a walk along the prefixes.
  struct Entry {
    std::uint16_t prefix;
    std::uint8_t last, first;
    std::uint16_t length;
  };

  void reset() {
    table_.resize(258);
    for (unsigned i = 0; i < 256; ++i)
      table_[i] = {0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 1};
    width_ = 9;
    // Marks that no code came before, so the first code after a clear adds no entry.
    previous_ = -1;
  }

  void code(unsigned c) {
    if (c == 256) return reset();
    if (c == 257) {
      ended_ = true;
      return;
    }
    if (previous_ >= 0 && table_.size() < 4096) {
      // A code equal to the table's size is allowed: it names the entry made just below, the
      // previous string plus its own first byte. After 65 ("A"), code 258 is such a case and
      // yields "AA".
      if (c > table_.size()) throw std::runtime_error("LZW data refers to a code not yet made");
      const Entry& p = table_[static_cast<size_t>(previous_)];
      const std::uint8_t first = c < table_.size() ? table_[c].first : p.first;
      table_.push_back({static_cast<std::uint16_t>(previous_), first, p.first,
                        static_cast<std::uint16_t>(p.length + 1)});
      // With early change the width grows one entry sooner: from 9 to 10 bits at 511 entries
      // instead of 512. It stops at 12 bits, and a table of 4096 entries takes no more until it is
      // cleared.
      if (table_.size() + early_ >= (size_t{1} << width_) && width_ < 12) ++width_;
    } else if (c >= table_.size()) {
      throw std::runtime_error("LZW data refers to a code not yet made");
    }
    emit(c);
    previous_ = static_cast<int>(c);
  }

  void emit(unsigned c) {
    const size_t length = table_[c].length;
    if (out_.size() + length > kChunk) flush();
    const size_t base = out_.size();
    out_.resize(base + length);
    // The prefixes lead from the last byte to the first, so the string is filled in from its end.
    for (size_t at = base + length; at > base; c = table_[c].prefix) out_[--at] = table_[c].last;
  }

  void flush() {
    if (!out_.empty()) getNext()->write(out_.data(), out_.size());
    out_.clear();
  }

  static constexpr size_t kChunk = 65536;
  unsigned early_;
  std::vector<Entry> table_;
  std::vector<unsigned char> out_;
  unsigned width_ = 9, held_ = 0;
  std::uint32_t bits_ = 0;
  int previous_ = -1;
  bool ended_ = false;
};

// Run-length data: n < 128 copies the next n + 1 bytes, n > 128 repeats the next byte
// 257 - n times, 128 ends the data.
class RunLengthDecoder final : public Pipeline {
 public:
  explicit RunLengthDecoder(Pipeline* next) : Pipeline("capped run length", next) {}
  void write(unsigned char const* data, size_t len) override {
    std::array<unsigned char, 128> run;
    for (size_t i = 0; i < len && !ended_; ++i) {
      const unsigned char b = data[i];
      if (literal_ > 0) {
        // A literal run may continue in the next write; `literal_` remembers how much is still
        // due. The loop's own step accounts for the last byte taken, hence `take - 1`.
        const size_t take = std::min<size_t>(literal_, len - i);
        getNext()->write(data + i, take);
        literal_ -= static_cast<unsigned>(take);
        i += take - 1;
      } else if (repeat_ > 0) {
        run.fill(b);
        getNext()->write(run.data(), repeat_);
        repeat_ = 0;
      } else if (b < 128) {
        literal_ = b + 1u;
      } else if (b > 128) {
        repeat_ = 257u - b;
      } else {
        ended_ = true;
      }
    }
  }
  void finish() override { getNext()->finish(); }

 private:
  unsigned literal_ = 0, repeat_ = 0;
  bool ended_ = false;
};

enum class Kind { flate, lzw, run_length };

class CappedFilter final : public QPDFStreamFilter {
 public:
  explicit CappedFilter(Kind kind) : kind_(kind) {}

  // Returns false for parameters this filter will not decode with. Absent parameters or keys keep
  // the defaults in `p_`.
  bool setDecodeParms(QPDFObjectHandle parms) override {
    if (parms.isNull()) return true;
    if (kind_ == Kind::run_length || !parms.isDictionary()) return false;
    auto read = [&](const char* key, std::uint64_t& into) {
      auto v = parms.getKey(key);
      if (v.isNull()) return true;
      if (!v.isInteger() || v.getIntValue() < 1) return false;
      into = static_cast<std::uint64_t>(v.getIntValue());
      return true;
    };
    std::uint64_t predictor = 1, early = 1;
    if (!read("/Predictor", predictor) || !read("/Colors", p_.colors) ||
        !read("/BitsPerComponent", p_.bits) || !read("/Columns", p_.columns))
      return false;
    // Read apart from the others because 0 is a meaningful value here and `read` refuses anything
    // below 1.
    if (auto v = parms.getKey("/EarlyChange"); v.isInteger()) early = v.getIntValue() != 0;
    p_.early_change = early != 0;
    if (predictor != 1 && predictor != 2 && (predictor < 10 || predictor > 15)) return false;
    p_.predictor = static_cast<int>(predictor);
    if (p_.predictor == 1) return true;
    const bool bits_ok =
        p_.bits == 1 || p_.bits == 2 || p_.bits == 4 || p_.bits == 8 || p_.bits == 16;
    // Colours and columns are bounded before row_bytes multiplies them: 256 * 2^27 * 16 bits is
    // 2^39, far from overflowing.
    return bits_ok && p_.colors <= 256 && p_.columns <= kMaxRow * 8 && p_.row_bytes() <= kMaxRow;
  }

  // Built from the far end, since each stage needs its successor. The cap comes after the
  // predictor and so counts finished bytes, without PNG row types. The filter owns the stages and
  // must outlive the decoding.
  Pipeline* getDecodePipeline(Pipeline* next) override {
    cap_ = std::make_unique<CapPipeline>(next, kPdfStreamCap);
    Pipeline* after = cap_.get();
    if (p_.predictor != 1) {
      predictor_ = std::make_unique<Predictor>(after, p_);
      after = predictor_.get();
    }
    switch (kind_) {
      case Kind::flate:
        decoder_ = std::make_unique<Pl_Flate>("capped flate", after, Pl_Flate::a_inflate);
        break;
      case Kind::lzw:
        decoder_ = std::make_unique<LzwDecoder>(after, p_.early_change);
        break;
      case Kind::run_length:
        decoder_ = std::make_unique<RunLengthDecoder>(after);
        break;
    }
    return decoder_.get();
  }

  bool isSpecializedCompression() override { return kind_ == Kind::run_length; }

 private:
  Kind kind_;
  Parameters p_;
  std::unique_ptr<Pipeline> cap_, predictor_, decoder_;
};

}  // namespace

void cap_pdf_filters() {
  static std::once_flag once;
  std::call_once(once, [] {
    QPDF::registerStreamFilter("/FlateDecode",
                               [] { return std::make_shared<CappedFilter>(Kind::flate); });
    QPDF::registerStreamFilter("/LZWDecode",
                               [] { return std::make_shared<CappedFilter>(Kind::lzw); });
    QPDF::registerStreamFilter("/RunLengthDecode",
                               [] { return std::make_shared<CappedFilter>(Kind::run_length); });
  });
}

OverrunWatch::OverrunWatch() : start_(overruns) {}
bool OverrunWatch::hit() const { return overruns != start_; }

CapPipeline::CapPipeline(Pipeline* next, std::uint64_t cap)
    : Pipeline("capped output", next), cap_(cap) {}

void CapPipeline::write(unsigned char const* data, size_t len) {
  // `written_` never exceeds `cap_`, so the subtraction cannot wrap. With a cap of 10 and 8
  // written, 2 bytes pass; 3 throw, and none of that block is forwarded.
  if (len > cap_ - written_) {
    ++overruns;
    throw PdfCapExceeded();
  }
  written_ += len;
  if (len > 0) getNext()->write(data, len);
}

void CapPipeline::finish() { getNext()->finish(); }

}  // namespace parimonde::ingest

#include "support/base64.hpp"

#include <array>
#include <cstring>

#include <immintrin.h>
#include <sodium.h>

namespace parimonde::support::base64 {

namespace {

// Short texts (keys and nonces) go through libsodium's constant-time code; long ones (sealed
// bodies, which are ciphertext) through table lookups, or through vector code where the
// processor has it, 32 characters at a time. All of them write and accept exactly the same
// texts.
constexpr std::size_t kShortBytes = 64;
constexpr std::size_t kShortText = 88;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0x80);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}();

// The two characters of every 12 bits: half the lookups of one character at a time.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
  std::array<std::array<char, 2>, 4096> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return t;
}();

// Asked once, on first use, so that a caller from another file's start-up gets it right.
bool vectors() {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}

// ---- the vector code ----

// 24 bytes a step, read as two 16-byte halves of which the first 12 bytes count (so that
// each step reads 28 bytes), written as 32 characters; the number of bytes done.
__attribute__((target("avx2"))) std::size_t encode_vector(char* o, const std::uint8_t* b,
                                                          std::size_t n) {
  // Each group of three bytes into one 32-bit word laid out for the split below.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // What each class of six-bit value adds to become its character: class 0 is 26..51
  // ("a"..), 1..10 the digits, 11 "+", 12 "/", 13 is 0..25 ("A"..).
  const __m256i shifts =
      _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,  //
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 28 <= n; i += 24, o += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 12));
    const __m256i in = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), spread);
    // The four six-bit values of each word, one a byte, in their order.
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(ac, bd);
    __m256i classes = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    classes = _mm256_or_si256(classes, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i text = _mm256_add_epi8(_mm256_shuffle_epi8(shifts, classes), values);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), text);
  }
  return i;
}

// Which characters are symbols, by their high and low four bits: a character is one when
// bit (high) of kSymbolRows[low] is set; high halves of 8 and above never are.
constexpr std::array<std::uint8_t, 16> kSymbolRows = [] {
  std::array<std::uint8_t, 16> t{};
  for (const char c : std::string_view(kAlphabet)) {
    const auto u = static_cast<unsigned char>(c);
    t[u & 15] |= static_cast<std::uint8_t>(1u << (u >> 4));
  }
  return t;
}();

// What a symbol adds to become its value, by its high four bits ("/" apart, which shares
// them with "+").
constexpr std::array<std::int8_t, 16> kValueShifts = [] {
  std::array<std::int8_t, 16> t{};
  for (const char c : std::string_view(kAlphabet)) {
    const auto u = static_cast<unsigned char>(c);
    if (c != '/') t[u >> 4] = static_cast<std::int8_t>(kValues[u] - u);
  }
  return t;
}();

template <class T>
__attribute__((target("avx2"))) __m256i both_lanes(const std::array<T, 16>& t) {
  const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
  return _mm256_set_m128i(half, half);
}

// Decodes 32 characters a step into 24 bytes, each step's 32-byte store ending within
// `room` bytes of `out`; stops before a step holding a character that is not a symbol.
// The number of characters done (a multiple of 32).
__attribute__((target("avx2"))) std::size_t decode_vector(const unsigned char* c, std::size_t n,
                                                          std::uint8_t* o, std::size_t room) {
  const __m256i rows = both_lanes(kSymbolRows);
  const __m256i shifts = both_lanes(kValueShifts);
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                        1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i low_four = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i slash_shift = _mm256_set1_epi8(static_cast<char>(kValues['/'] - '/'));
  // Bytes 0..2 of each word, the value's big end first, packed to the front of each lane.
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::size_t i = 0, w = 0;
  for (; i + 32 <= n && w + 32 <= room; i += 32, w += 24) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), low_four);
    const __m256i low = _mm256_and_si256(in, low_four);
    const __m256i row = _mm256_shuffle_epi8(rows, low);
    const __m256i bit = _mm256_shuffle_epi8(bits, high);
    const __m256i miss = _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), _mm256_setzero_si256());
    if (!_mm256_testz_si256(miss, miss)) break;
    const __m256i shift = _mm256_blendv_epi8(_mm256_shuffle_epi8(shifts, high), slash_shift,
                                             _mm256_cmpeq_epi8(in, slash));
    const __m256i values = _mm256_add_epi8(in, shift);
    // Pairs of six bits into twelve, then pairs of twelve into each word's 24.
    const __m256i twelve = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(twelve, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + w), bytes);
  }
  return i;
}

// Whether the `n` characters at `c` are symbols or "=", 32 at a time; the characters the
// steps looked at (a multiple of 32), or none once one fails.
__attribute__((target("avx2"))) std::optional<std::size_t> symbols_vector(const unsigned char* c,
                                                                          std::size_t n) {
  const __m256i rows = both_lanes(kSymbolRows);
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                        1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i low_four = _mm256_set1_epi8(0x0f);
  const __m256i fill = _mm256_set1_epi8('=');
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), low_four);
    const __m256i row = _mm256_shuffle_epi8(rows, _mm256_and_si256(in, low_four));
    const __m256i symbol = _mm256_and_si256(row, _mm256_shuffle_epi8(bits, high));
    const __m256i miss = _mm256_andnot_si256(_mm256_cmpeq_epi8(in, fill),
                                             _mm256_cmpeq_epi8(symbol, _mm256_setzero_si256()));
    if (!_mm256_testz_si256(miss, miss)) return std::nullopt;
  }
  return i;
}

// ---- the table code ----

void encode_table(char* o, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  if (vectors()) {
    i = encode_vector(o, b, n);
    o += i / 3 * 4;
  }
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    std::memcpy(o, kPairs[v >> 12].data(), 2);
    std::memcpy(o + 2, kPairs[v & 4095].data(), 2);
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = o[3] = '=';
  } else if (n - i == 2) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = '=';
  }
}

}  // namespace

std::size_t encoded_length(std::size_t bytes) {
  // Counts the encoder's terminating NUL.
  return sodium_base64_encoded_len(bytes, sodium_base64_VARIANT_ORIGINAL) - 1;
}

void encode_into(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  if (bytes.size() > kShortBytes) {
    // (GCC 12 hands the operation the capacity rather than the size asked for.)
    const std::size_t size = start + encoded_length(bytes.size());
    out.resize_and_overwrite(size, [&](char* p, std::size_t) {
      encode_table(p + start, bytes.data(), bytes.size());
      return size;
    });
    return;
  }
  const std::size_t len = encoded_length(bytes.size()) + 1;
  out.resize(start + len);  // the encoder writes a terminating NUL, counted in `len`
  sodium_bin2base64(out.data() + start, len, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(start + len - 1);
}

void encode_to(char* out, std::span<const std::uint8_t> bytes) {
  encode_table(out, bytes.data(), bytes.size());
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  encode_into(out, bytes);
  return out;
}

bool is_symbol(char c) { return (kValues[static_cast<unsigned char>(c)] & 0x80) == 0; }

bool symbols_only(std::string_view text) {
  const auto* c = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  if (vectors()) {
    const auto looked = symbols_vector(c, text.size());
    if (!looked) return false;
    i = *looked;
  }
  bool ok = true;
  for (; i < text.size(); ++i) ok &= (kValues[c[i]] & 0x80) == 0 || c[i] == '=';
  return ok;
}

Over decode_over(const char* text, std::size_t n, char* out) {
  if (n == 0) return {};
  if (n % 4 != 0) return {0, 0};
  const auto* c = reinterpret_cast<const unsigned char*>(text);
  auto* o = reinterpret_cast<std::uint8_t*>(out);
  const std::size_t groups = n / 4;
  std::size_t g = 0;
  // Every group but the last writes its three bytes: the room the vector steps may use.
  if (vectors()) {
    g = decode_vector(c, 4 * (groups - 1), o, 3 * (groups - 1)) / 4;
    c += 4 * g;
    o += 3 * g;
  }
  for (; g + 1 < groups; ++g, c += 4, o += 3) {
    const std::uint8_t a = kValues[c[0]], b = kValues[c[1]], d = kValues[c[2]], e = kValues[c[3]];
    if ((a | b | d | e) & 0x80) return {0, 4 * g};
    const std::uint32_t v =
        std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{d} << 6 | e;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  // The last group, with its fill and zero leftover bits.
  const std::size_t fill = c[3] != '=' ? 0 : c[2] != '=' ? 1 : 2;
  const std::uint8_t a = kValues[c[0]], b = kValues[c[1]];
  const std::uint8_t d = fill < 2 ? kValues[c[2]] : 0, e = fill < 1 ? kValues[c[3]] : 0;
  const bool leftover = (fill == 2 && (b & 15)) || (fill == 1 && (d & 3));
  if ((a | b | d | e) & 0x80 || leftover) return {0, n - 4};
  const std::uint32_t v =
      std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{d} << 6 | e;
  o[0] = static_cast<std::uint8_t>(v >> 16);
  if (fill < 2) o[1] = static_cast<std::uint8_t>(v >> 8);
  if (fill < 1) o[2] = static_cast<std::uint8_t>(v);
  return {(groups - 1) * 3 + 3 - fill, std::nullopt};
}

std::optional<std::size_t> decode_to(std::string_view text, std::span<std::uint8_t> out) {
  // libsodium reads a byte above 127 as a symbol: such a text is refused first, looking at
  // every byte alike.
  unsigned char high = 0;
  for (const char c : text) high |= static_cast<unsigned char>(c);
  if (high & 0x80) return std::nullopt;
  std::size_t written = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  return written;
}

bool decode_into(std::string_view text, std::string& out) {
  if (text.size() > kShortText) {
    if (text.size() % 4 != 0) {
      out.clear();
      return false;
    }
    const std::size_t fill = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    bool ok = true;
    const std::size_t size = text.size() / 4 * 3 - fill;
    out.resize_and_overwrite(size, [&](char* p, std::size_t) {
      ok = !decode_over(text.data(), text.size(), p).failed_at;
      return ok ? size : 0;
    });
    return ok;
  }
  bool decoded = false;
  // The decoder fills the room itself, so it is not zeroed first.
  out.resize_and_overwrite(text.size() / 4 * 3 + 3, [&](char* room, std::size_t size) {
    const auto written = decode_to(text, std::span(reinterpret_cast<std::uint8_t*>(room), size));
    decoded = written.has_value();
    return written.value_or(0);
  });
  return decoded;
}

}  // namespace parimonde::support::base64

#include "support/base64.hpp"

#include <array>

#include <sodium.h>

namespace parimonde::support::base64 {

namespace {

// Short texts (keys and nonces) go through libsodium's constant-time code; long ones (sealed
// bodies, which are ciphertext) through table lookups, several times faster. Both write and
// accept exactly the same texts.
constexpr std::size_t kShortBytes = 64;
constexpr std::size_t kShortText = 88;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0x80);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}();

void encode_table(char* o, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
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

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  encode_into(out, bytes);
  return out;
}

bool is_symbol(char c) { return (kValues[static_cast<unsigned char>(c)] & 0x80) == 0; }

Over decode_over(const char* text, std::size_t n, char* out) {
  if (n == 0) return {};
  if (n % 4 != 0) return {0, 0};
  const auto* c = reinterpret_cast<const unsigned char*>(text);
  auto* o = reinterpret_cast<std::uint8_t*>(out);
  const std::size_t groups = n / 4;
  for (std::size_t g = 0; g + 1 < groups; ++g, c += 4, o += 3) {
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

#include "network/join/checks.hpp"

#include <cstdint>
#include <span>
#include <variant>

#include <fmt/core.h>

#include "network/host/ask.hpp"
#include "network/host/pair.hpp"
#include "network/pairing/handshake.hpp"
#include "support/sha256.hpp"

namespace parimonde::network::join {

const std::array<std::string_view, 15> kKnownRefusals = {
    host::kOtherVersion,
    pairing::kWrongCode,
    host::kBusy,
    host::kOnlyPaired,
    host::kPairFirst,
    host::kNotThisConnection,
    host::kTooLongToArrive,
    host::kTooLarge,
    host::kNotAnAsk,
    host::kNotOpen,
    host::kNotOffering,
    host::kNoLongerWaiting,
    host::kNothingOffered,
    "the person hosting did not confirm that request",
    "somebody is already joined to that decision under this judge's name. Try again once they "
    "have left",
};

NetworkError unproven(std::string_view because) {
  for (const auto known : kKnownRefusals)
    if (because == known) return NetworkError::refused(std::string(known));
  return NetworkError::refused(std::string(kTurnedDown));
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0x80);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}();

NetworkError fault(std::string text) { return NetworkError::unexpected(std::move(text)); }

// Why `text` is not standard base64, looking from `from` on (what lies before it is known
// to be whole groups of symbols).
NetworkError why(std::string_view text, std::size_t from) {
  const auto* c = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t fill_at = text.size();
  for (std::size_t i = from; i < text.size(); ++i) {
    if (c[i] == '=') {
      if (fill_at == text.size()) fill_at = i;
      continue;
    }
    // A fill character with a symbol after it is the wrong symbol.
    const std::size_t wrong = fill_at != text.size() ? fill_at : i;
    if (wrong != i || kValues[c[i]] & 0x80)
      return fault(fmt::format("Invalid symbol {}, offset {}.", c[wrong], wrong));
  }
  const std::size_t symbols = fill_at;
  const std::size_t fill = text.size() - symbols;
  if (symbols % 4 == 1) return fault(fmt::format("Invalid input length: {}", symbols));
  if (fill != (4 - symbols % 4) % 4) return fault("Invalid padding");
  const std::size_t last = symbols - 1;
  return fault(fmt::format("Invalid last symbol {}, offset {}.", c[last], last));
}

}  // namespace

// Group by group: the bytes of a group land before the next group's symbols, which are
// read before anything is written over them. Nothing is written for a group that fails.
namespace {

// The failing group's offset, or the number of bytes.
std::variant<std::size_t, std::size_t> decode_groups(unsigned char* c, std::size_t n,
                                                     unsigned char* o) {
  const std::size_t groups = n / 4;
  unsigned char* const start = o;
  for (std::size_t g = 0; g + 1 < groups; ++g, o += 3) {
    const unsigned char* in = c + 4 * g;
    const std::uint8_t a = kValues[in[0]], b = kValues[in[1]], d = kValues[in[2]],
                       e = kValues[in[3]];
    if ((a | b | d | e) & 0x80) return std::variant<std::size_t, std::size_t>(std::in_place_index<0>, 4 * g);
    const std::uint32_t v =
        std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{d} << 6 | e;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  const std::size_t at = 4 * (groups - 1);
  const unsigned char* in = c + at;
  const std::size_t fill = in[3] != '=' ? 0 : in[2] != '=' ? 1 : 2;
  const std::uint8_t a = kValues[in[0]], b = kValues[in[1]];
  const std::uint8_t d = fill < 2 ? kValues[in[2]] : 0, e = fill < 1 ? kValues[in[3]] : 0;
  const bool leftover = (fill == 2 && (b & 15)) || (fill == 1 && (d & 3));
  if ((a | b | d | e) & 0x80 || leftover)
    return std::variant<std::size_t, std::size_t>(std::in_place_index<0>, at);
  const std::uint32_t v =
      std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{d} << 6 | e;
  o[0] = static_cast<unsigned char>(v >> 16);
  if (fill < 2) o[1] = static_cast<unsigned char>(v >> 8);
  if (fill < 1) o[2] = static_cast<unsigned char>(v);
  return std::variant<std::size_t, std::size_t>(std::in_place_index<1>,
                                                static_cast<std::size_t>(o - start) + 3 - fill);
}

}  // namespace

std::optional<std::size_t> decode_over(char* text, std::size_t n, char* out) {
  if (n == 0) return 0;
  if (n % 4 != 0) return std::nullopt;
  const auto done = decode_groups(reinterpret_cast<unsigned char*>(text), n,
                                  reinterpret_cast<unsigned char*>(out));
  if (done.index() == 0) return std::nullopt;
  return std::get<1>(done);
}

Result<std::string> decode(std::string text) {
  if (text.empty()) return text;
  if (text.size() % 4 != 0) return std::unexpected(why(text, 0));
  auto* c = reinterpret_cast<unsigned char*>(text.data());
  const auto done = decode_groups(c, text.size(), c);
  if (done.index() == 0) return std::unexpected(why(text, std::get<0>(done)));
  text.resize(std::get<1>(done));
  return text;
}

Result<std::string> verified(std::string_view asked, std::string_view named, std::string base64) {
  if (named != asked)
    return std::unexpected(fault(fmt::format("asked for {} and was sent {}", asked, named)));
  std::string bytes = TRY(decode(std::move(base64)));
  const std::span<const unsigned char> view(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size());
  if (support::sha256_hex(view) != asked)
    return std::unexpected(fault(fmt::format("the bytes sent as {} are not that content", asked)));
  return bytes;
}

}  // namespace parimonde::network::join

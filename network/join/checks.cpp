/*
 * Checks what a host sent back before it is used. An unsealed refusal is matched against a fixed
 * list, so its error carries a listed sentence and not the received text. Content goes through two
 * `verified` overloads: the one given base64 compares names, decodes, hashes, and hands a
 * `Decoded` to the other, which compares the digest. When decoding fails, `why` scans the text
 * again to word the error.
 */
#include "network/join/checks.hpp"

#include <cstdint>
#include <span>

#include <fmt/core.h>

#include "network/host/ask.hpp"
#include "network/host/pair.hpp"
#include "network/pairing/handshake.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace parimonde::network::join {

// The size is repeated in the header's declaration, so adding a sentence changes both. A size
// above the number of entries would leave empty views at the end, which an empty refusal would
// match.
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
    // In "AB=C" the fill starts at 2, so reaching "C" blames the "=": "Invalid symbol 61, offset
    // 2."
    if (wrong != i || !support::base64::is_symbol(static_cast<char>(c[i])))
      return fault(fmt::format("Invalid symbol {}, offset {}.", c[wrong], wrong));
  }
  const std::size_t symbols = fill_at;
  const std::size_t fill = text.size() - symbols;
  if (symbols % 4 == 1) return fault(fmt::format("Invalid input length: {}", symbols));
  // Three symbols need one "=", two need two, and a multiple of four needs none.
  if (fill != (4 - symbols % 4) % 4) return fault("Invalid padding");
  // Symbols, length and fill being right, the last symbol is left to blame: in "AB==" the low four
  // bits of "B" belong to no byte and are not zero.
  const std::size_t last = symbols - 1;
  return fault(fmt::format("Invalid last symbol {}, offset {}.", c[last], last));
}

}  // namespace

// Decoded in the text's own buffer: no second whole copy of a large content.
Result<std::string> decode(std::string text) {
  const auto done = support::base64::decode_over(text.data(), text.size(), text.data());
  // Decoded bytes have already overwritten the front of `text`, so `why` may read only from
  // `failed_at` on.
  if (done.failed_at) return std::unexpected(why(text, *done.failed_at));
  text.resize(done.bytes);
  return text;
}

Result<std::string> verified(std::string_view asked, std::string_view named, std::string base64) {
  // Compared before decoding, so an answer under another name costs no decoding or hashing.
  if (named != asked)
    return std::unexpected(fault(fmt::format("asked for {} and was sent {}", asked, named)));
  std::string bytes = TRY(decode(std::move(base64)));
  const std::span<const unsigned char> view(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size());
  std::string digest = support::sha256_hex(view);
  return verified(asked, Decoded{std::string(named), std::move(bytes), std::move(digest)});
}

Result<std::string> verified(std::string_view asked, Decoded decoded) {
  if (decoded.named != asked)
    return std::unexpected(
        fault(fmt::format("asked for {} and was sent {}", asked, decoded.named)));
  // A comparison of text: `asked` must be lower-case hexadecimal too, or the right bytes are
  // refused.
  if (decoded.digest != asked)
    return std::unexpected(fault(fmt::format("the bytes sent as {} are not that content", asked)));
  return std::move(decoded.bytes);
}

}  // namespace parimonde::network::join

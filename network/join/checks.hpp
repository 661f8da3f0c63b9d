// What the judge makes of answers before anyone sees them: an unsealed refusal passed on
// only when its sentence is one hosts are known to send, and content checked against the
// hash it was asked by.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "network/error.hpp"

namespace parimonde::network::join {

// The sentences hosts send unsealed, in the order of the protocol's list.
extern const std::array<std::string_view, 15> kKnownRefusals;
inline constexpr std::string_view kTurnedDown =
    "whatever answered at that address turned the request down. Check the address, and that "
    "Parimonde is hosting there";

// A refusal: the known sentence `because` is, byte for byte, else kTurnedDown. The text
// received is never shown otherwise.
NetworkError unproven(std::string_view because);

// Standard base64 (with "=" fill) to bytes, decoded in the text's own buffer; else
// unexpected, with "Invalid symbol {byte}, offset {at}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {at}." or "Invalid padding".
Result<std::string> decode(std::string text);

// The content's bytes when `named` is `asked` and they hash to it (lower-case hexadecimal
// SHA-256): "asked for {} and was sent {}", decode's sentences, or "the bytes sent as {}
// are not that content".
Result<std::string> verified(std::string_view asked, std::string_view named, std::string base64);

// Content whose text was decoded as its answer arrived: the hash it was sent as, its bytes
// and their SHA-256 as lower-case hexadecimal.
struct Decoded {
  std::string named;
  std::string bytes;
  std::string digest;
};
// The same checks, in the same order, of content already decoded.
Result<std::string> verified(std::string_view asked, Decoded decoded);

}  // namespace parimonde::network::join

// What a judge checks of a file answer before it uses any of it, and the one name under
// which it may keep a file. Each check answers the usable bytes (or piece list) whole, or
// one refusal; never part of an answer. Digests compare as their lower-case hexadecimal
// text: an asked hash in any other form matches nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comparators/serve.hpp"
#include "ingest/scanning/chunks.hpp"
#include "support/result.hpp"

namespace parimonde::comparators {

enum class Unusable : std::uint8_t {
  NotAHash,        // the asked hash is not a content hash
  OtherContent,    // the answer names another content than the one asked for
  NotBase64,       // the bytes are not canonical base64
  WrongBytes,      // the bytes do not hash to the content asked for
  OtherSize,       // the piece list gives another size than the holding
  LengthsDiffer,   // the piece lengths do not add up to the size
  OtherOffset,     // the piece starts elsewhere than asked
  OtherLength,     // the piece is not as long as its list says
  WrongPiece,      // the piece's bytes do not hash to the list's hash
};

// The sentence a person reads: lower case, no full stop.
std::string_view message(Unusable why);

template <class T>
using Checked = support::Result<T, Unusable>;

// A "blob" answer to an ask for `asked`: its decoded bytes when it echoes `asked` and they
// hash to it.
Checked<std::string> check_blob(const serve::Reply::Blob& reply, std::string_view asked);

// A "pieces" answer to an ask for the holding's content: the list when its "whole" is the
// holding's hash, its "size" the holding's size, and its lengths add up to that size.
Checked<ingest::chunks::Chunked> check_pieces(serve::Reply::Pieces reply,
                                              const serve::Holding& holding);

// A "piece" answer to an ask for `wanted`: its bytes when it starts at the wanted offset,
// is exactly the wanted length and hashes to the wanted piece's hash.
Checked<std::string> check_piece(const serve::Reply::Piece& reply,
                                 const ingest::chunks::Wanted& wanted);

// Longest name `safe_name` gives, in bytes: room under the file system's 255 for the part
// file a copy is written through.
inline constexpr std::size_t kLongestName = 200;

// The name a receiver keeps a holding's content under, one file-name component made of
// the host's "called": the text after its last "/"; a name longer than kLongestName cut on
// a character boundary, its extension (up to 16 bytes) kept. When that leaves nothing
// usable (empty, ".", "..", a NUL byte) the content's hash is the name; none when `hash` is
// not a content hash either.
std::optional<std::string> safe_name(std::string_view called, std::string_view hash);

}  // namespace parimonde::comparators

/*
 * Compares answers with what was asked for and hands on the decoded bytes or the piece list only
 * when every comparison holds. Otherwise the caller gets the first Unusable reason met, which
 * message turns into a sentence. Whole contents and single pieces are proved by hashing the
 * decoded bytes, a piece list by its totals. A separate step reduces a reported path to a bare
 * file name of bounded length.
 */
#include "comparators/received.hpp"

#include <span>

#include "ingest/path_names.hpp"
#include "support/sha256.hpp"
#include "support/base64.hpp"

namespace parimonde::comparators {

std::string_view message(Unusable why) {
  switch (why) {
    case Unusable::NotAHash: return "the content asked for is not named by its SHA-256";
    case Unusable::OtherContent: return "the answer is about another content than the one asked for";
    case Unusable::NotBase64: return "the answer's bytes are not base64";
    case Unusable::WrongBytes: return "the answer's bytes are not the content asked for";
    case Unusable::OtherSize: return "the piece list gives the file another size than its holding";
    case Unusable::LengthsDiffer: return "the piece list's lengths do not add up to the file's size";
    case Unusable::OtherOffset: return "the piece starts elsewhere than asked";
    case Unusable::OtherLength: return "the piece is not as long as the piece list says";
    case Unusable::WrongPiece: return "the piece's bytes are not the piece asked for";
  }
  return "the answer cannot be used";
}

namespace {

// Only a view: the string must outlive the span and stay unchanged meanwhile.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// At most `most` bytes of `text`, ending before a character rather than inside one.
std::string_view cut(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  // The text is longer than most here, so text[end] exists. The loop steps back over UTF-8
  // continuation bytes: with most 4 and a three-byte character at bytes 3 to 5, end becomes 3 and
  // bytes 0 to 2 are kept.
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// In bytes, without the dot. It must stay below kLongestName, or the subtraction in safe_name
// would wrap around.
constexpr std::size_t kLongestKeptExtension = 16;

}  // namespace

Checked<std::string> check_blob(const serve::Reply::Blob& reply, std::string_view asked) {
  if (!support::is_content_hash(asked)) return std::unexpected(Unusable::NotAHash);
  // The hash the reply states only shows which content it is about. The proof is the digest of the
  // decoded bytes below.
  if (reply.hash != asked) return std::unexpected(Unusable::OtherContent);
  std::string bytes;
  if (!support::base64::decode_into(reply.base64, bytes))
    return std::unexpected(Unusable::NotBase64);
  if (support::sha256_hex(bytes_of(bytes)) != asked) return std::unexpected(Unusable::WrongBytes);
  return bytes;
}

Checked<ingest::chunks::Chunked> check_pieces(serve::Reply::Pieces reply,
                                              const serve::Holding& holding) {
  auto& list = reply.chunked;
  if (!support::is_content_hash(holding.hash)) return std::unexpected(Unusable::NotAHash);
  if (list.whole != holding.hash) return std::unexpected(Unusable::OtherContent);
  if (list.size != holding.size) return std::unexpected(Unusable::OtherSize);
  std::uint64_t sum = 0;
  // An overflowing sum is refused at once. Lengths of 2^64-1 and 6 would otherwise wrap to 5 and
  // pass for a file of size 5. An empty list passes only when the size is 0.
  for (const auto& piece : list.pieces)
    if (__builtin_add_overflow(sum, piece.length, &sum))
      return std::unexpected(Unusable::LengthsDiffer);
  if (sum != list.size) return std::unexpected(Unusable::LengthsDiffer);
  return std::move(list);
}

Checked<std::string> check_piece(const serve::Reply::Piece& reply,
                                 const ingest::chunks::Wanted& wanted) {
  if (reply.at != wanted.offset) return std::unexpected(Unusable::OtherOffset);
  std::string bytes;
  if (!support::base64::decode_into(reply.base64, bytes))
    return std::unexpected(Unusable::NotBase64);
  // The length is compared before hashing, so a short or long piece gets its own reason.
  if (bytes.size() != wanted.length) return std::unexpected(Unusable::OtherLength);
  if (support::sha256_hex(bytes_of(bytes)) != wanted.hash)
    return std::unexpected(Unusable::WrongPiece);
  return bytes;
}

std::optional<std::string> safe_name(std::string_view called, std::string_view hash) {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
  // "a/b.txt" gives "b.txt", and "a/" gives an empty name that falls back to the hash.
  std::string_view name = called.substr(called.rfind('/') + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
    // The hash becomes the file name here, so it must have the form of a content hash. If it does
    // not, there is no name to give.
    if (!support::is_content_hash(hash)) return std::nullopt;
    return std::string(hash);
  }
  if (name.size() <= kLongestName) return std::string(name);
  const auto extension = ingest::split_name(name).extension;
  if (!extension || extension->size() > kLongestKeptExtension)
    return std::string(cut(name, kLongestName));
  // Room is held back for the dot and the extension, 4 bytes for "txt", so the result is at most
  // kLongestName bytes and keeps its extension.
  std::string out(cut(name, kLongestName - 1 - extension->size()));
  out += '.';
  out += *extension;
  return out;
}

}  // namespace parimonde::comparators

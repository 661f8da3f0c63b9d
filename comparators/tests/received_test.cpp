// What a judge checks before it uses a file answer, each check refusing one mismatch while
// the rest is right, and the one name it may keep a file under.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <variant>

#include "comparators/received.hpp"
#include "support/sha256.hpp"
#include "support/base64.hpp"

namespace parimonde::comparators {
namespace {

using ingest::chunks::Chunked;
using ingest::chunks::Wanted;

// Gives a view and copies nothing, so the string must outlive the span. The two helpers below use
// it within one expression and return strings of their own.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string hash_of(const std::string& s) { return support::sha256_hex(bytes_of(s)); }
std::string base64_of(const std::string& s) { return support::base64::encode(bytes_of(s)); }

// The conversion to unsigned char matters because toupper is undefined for negative values other
// than EOF. Digits pass through unchanged, so an upper-cased digest keeps its length and differs
// just in its letters.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The checked value, or the refusal's sentence.
template <class T>
std::variant<T, Unusable> outcome(const Checked<T>& r) {
  // A success returns the checked value, so the tables compare content as well as acceptance.
  if (r) return *r;
  const std::string_view sentence = message(r.error());
  // Every refusal that passes through here also has its wording checked: it must be non-empty,
  // begin in lower case and end without a full stop. The emptiness test comes first because
  // front() and back() are undefined on an empty view.
  EXPECT_TRUE(!sentence.empty() && std::islower(static_cast<unsigned char>(sentence.front())) &&
              sentence.back() != '.')
      << sentence;
  return r.error();
}

// Its 41 bytes are relied on below: as the holding's size, as 20 + 21 in the piece list, and for
// the fill in the base64 cases. Changing the text means changing those numbers too.
const std::string kContent = "the whole content of a file, 41 bytes lon";
// Computed from kContent, so it must be defined after it: within one source file such constants
// are initialised in the order they are written.
const std::string kHash = hash_of(kContent);

TEST(Received, ABlobIsUsedOnlyWhenItEchoesTheAskAndItsBytesHashToIt) {
  std::string altered = kContent;
  // Flips a single bit and keeps the length, so nothing but the digest can reveal the change.
  altered[7] ^= 1;
  std::string no_fill = base64_of(kContent);  // 41 bytes: one "=" of fill
  no_fill.pop_back();
  std::string leftover_bits = base64_of("a");  // "YQ==": the last character's low bits set
  // Q stands for the bits 010000 and R for 010001. One byte needs just the first two of those six
  // bits, so a lenient decoder would still return "a"; the strict one has to refuse, leaving one
  // spelling per content.
  leftover_bits[1] = 'R';
  // Each refused row breaks one thing, so the reason is unambiguous. Empty content is valid and
  // distinct from a failure. Dropping a character from the digest leaves 63, which is no longer a
  // hash even though asked and answered values agree.
  const struct {
    std::string asked;
    serve::Reply::Blob reply;
    std::variant<std::string, Unusable> outcome;
  } cases[] = {
      {kHash, {kHash, base64_of(kContent)}, kContent},
      {hash_of(""), {hash_of(""), ""}, std::string()},
      // The bytes are right but the answer names another content.
      {kHash, {hash_of("other"), base64_of(kContent)}, Unusable::OtherContent},
      {kHash, {kHash, base64_of(altered)}, Unusable::WrongBytes},
      {kHash, {kHash, no_fill}, Unusable::NotBase64},
      {hash_of("a"), {hash_of("a"), leftover_bits}, Unusable::NotBase64},
      {kHash, {kHash, base64_of(kContent) + "\n"}, Unusable::NotBase64},
      // An upper-case digest names nothing, even when the answer echoes it.
      {upper(kHash), {upper(kHash), base64_of(kContent)}, Unusable::NotAHash},
      {kHash.substr(1), {kHash.substr(1), base64_of(kContent)}, Unusable::NotAHash},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(check_blob(c.reply, c.asked)), c.outcome) << c.reply.base64;
}

TEST(Received, APieceListIsUsedOnlyForTheHoldingsContentAndSize) {
  const serve::Holding holding{kHash, 41, "file.txt", Sense::Text};
  // The digests belong to "x" and "y", not to stretches of the content, and the list is still
  // accepted. At this step just the file's hash, its size and the sum of the lengths are compared;
  // the bytes are checked piece by piece in check_piece.
  const Chunked right{kHash, 41, {{hash_of("x"), 20}, {hash_of("y"), 21}}};
  // Size and sum are separate checks. A list of 42 whose pieces add up to 42 is refused for its
  // size, while a list of 41 whose pieces give 20 + 20 = 40 is refused for its lengths. An empty
  // file has size 0 and no pieces at all.
  const struct {
    serve::Holding holding;
    Chunked list;
    std::variant<Chunked, Unusable> outcome;
  } cases[] = {
      {holding, right, right},
      {{hash_of(""), 0, "empty", Sense::Files}, {hash_of(""), 0, {}}, Chunked{hash_of(""), 0, {}}},
      {holding, {hash_of("other"), 41, right.pieces}, Unusable::OtherContent},
      {holding, {kHash, 42, {{hash_of("x"), 20}, {hash_of("y"), 22}}}, Unusable::OtherSize},
      {{kHash, 42, "file.txt", Sense::Text}, right, Unusable::OtherSize},
      {holding, {kHash, 41, {{hash_of("x"), 20}, {hash_of("y"), 20}}}, Unusable::LengthsDiffer},
      // Lengths that wrap 64 bits to the right sum are no right sum.
      {{kHash, 4294967295u, "f", Sense::Files},
       {kHash, 4294967295u, std::vector<ingest::chunks::Piece>(4294967297u / 4294967295u + 1,
                                                               {hash_of("x"), 4294967295u})},
       Unusable::LengthsDiffer},
      {{upper(kHash), 41, "file.txt", Sense::Text}, {upper(kHash), 41, right.pieces},
       Unusable::NotAHash},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(check_pieces(serve::Reply::Pieces{c.list}, c.holding)), c.outcome)
        << c.list.size;
}

TEST(Received, APieceIsUsedOnlyAtItsOffsetWithItsLengthAndHash) {
  // Skips 20 bytes and leaves 21, the second half of the 20 + 21 split.
  const std::string piece = kContent.substr(20);
  // The order is hash, length, offset, so 21 is how many bytes are expected and 20 is where they
  // begin. The hash is that of the piece, whereas the replies below carry the hash of the whole
  // file.
  const Wanted wanted{hash_of(piece), 21, 20};
  std::string altered = piece;
  altered[0] ^= 1;
  // An empty piece is accepted if its offset and hash agree. Dropping the first byte leaves 20 of
  // 21 and is reported as a length, before any hash mismatch. An upper-case wanted hash cannot
  // equal the computed one and so gives WrongPiece, not NotAHash.
  const struct {
    serve::Reply::Piece reply;
    Wanted wanted;
    std::variant<std::string, Unusable> outcome;
  } cases[] = {
      {{kHash, 20, base64_of(piece)}, wanted, piece},
      {{kHash, 9, ""}, {hash_of(""), 0, 9}, std::string()},
      {{kHash, 21, base64_of(piece)}, wanted, Unusable::OtherOffset},
      {{kHash, 20, base64_of(piece.substr(1))}, wanted, Unusable::OtherLength},
      {{kHash, 20, base64_of(altered)}, wanted, Unusable::WrongPiece},
      {{kHash, 20, "not base64"}, wanted, Unusable::NotBase64},
      {{kHash, 20, base64_of(piece)}, {upper(wanted.hash), 21, 20}, Unusable::WrongPiece},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(check_piece(c.reply, c.wanted)), c.outcome) << c.reply.at;
}

TEST(Received, AFileIsKeptUnderOneSafeNameComponent) {
  // One single-byte character followed by two-byte ones puts every "é" at an odd offset. The loop
  // ends at 297 bytes, and 301 with the extension.
  std::string accented_stem = "x";  // so that the cut falls inside a character
  while (accented_stem.size() < 296) accented_stem += "\xc3\xa9";  // "é"
  const std::string long_jpg = accented_stem + ".jpg";
  const std::string long_plain(300, 'x');
  // An extension of 298 characters cannot be kept whole within the limit, so the name is cut like
  // one without an extension.
  const std::string long_extension = "a." + std::string(298, 'e');
  // Directory parts are dropped, so "../../x" can name nothing above the target directory. Names
  // that are empty, "/", "." or "..", or that contain a NUL byte, give way to the hash. The NUL
  // row passes its length of 7 because a plain literal would end at the NUL. The cut to 195 bytes
  // is "x" plus 97 whole two-byte characters.
  const struct {
    std::string called;
    std::optional<std::string> name;
  } cases[] = {
      {"brass lamp.jpg", "brass lamp.jpg"},
      {"../../x", "x"},
      {"/a/b", "b"},
      {"a/b", "b"},
      {"/home/ada/..", kHash},
      {"/", kHash},
      {"", kHash},
      {".", kHash},
      {"..", kHash},
      {std::string("a\0b.jpg", 7), kHash},
      {".hidden", ".hidden"},
      {std::string(kLongestName, 'n'), std::string(kLongestName, 'n')},
      // Cut on a character boundary, the extension kept.
      {long_jpg, accented_stem.substr(0, 195) + ".jpg"},
      {long_plain, std::string(kLongestName, 'x')},
      {long_extension, long_extension.substr(0, kLongestName)},
  };
  for (const auto& c : cases) {
    const auto name = safe_name(c.called, kHash);
    EXPECT_EQ(name, c.name) << c.called;
    if (name) {
      // The limit is counted in bytes, not characters, and includes the extension.
      EXPECT_LE(name->size(), kLongestName);
    }
  }
  // The hash names the file only when it is a content hash itself.
  EXPECT_EQ(safe_name("..", "../../etc/passwd"), std::nullopt);
  // The fallback has to be a lower-case digest like the ones the checks accept; otherwise no name
  // is given and the caller must handle the empty optional.
  EXPECT_EQ(safe_name("", upper(kHash)), std::nullopt);
}

}  // namespace
}  // namespace parimonde::comparators

/*
 * Seals messages for the peer and opens what it sends. Sealing a message held whole ends in
 * seal_framed, which joins head, message and tail under a fresh random nonce; the methods
 * returning text then encode that result. seal_answer_text instead prepares a SealedText, whose
 * next is called until it returns false and seals one piece a call. Opening from text decodes
 * first, then goes through open_bytes. Ask numbers come from a counter shared between copies, and
 * Heard keeps the received ones under its own lock.
 */
#include "network/pairing/channel.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>
#include <sodium.h>

#include "network/pairing/aead.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/labels.hpp"
#include "network/pairing/random.hpp"
#include "support/json_write.hpp"

namespace parimonde::network::pairing {
namespace {

NetworkError fault(std::string_view sentence) {
  return NetworkError::unexpected(std::string(sentence));
}

}  // namespace

Sealed SealedBytes::text() const {
  Sealed out;
  out.nonce = encode(nonce);
  out.body = encode(as_bytes(body));
  return out;
}

std::string SealedBytes::json() const {
  std::string out;
  // Room for the whole text, so the appends need not reallocate. A 17-byte body gives 41 / 3 * 4 +
  // 48 = 100, while the text takes 32 characters of nonce, 24 of body and 22 of punctuation, 78 in
  // all.
  out.reserve((nonce.size() + body.size()) / 3 * 4 + 48);
  out += "{\"nonce\":\"";
  encode_into(out, nonce);
  out += "\",\"body\":\"";
  encode_into(out, as_bytes(body));
  out += "\"}";
  return out;
}

Result<void> Heard::accept(std::uint64_t counter) {
  std::lock_guard lock(mutex_);
  // The floor starts at 0, so 0 is refused without a case of its own.
  if (counter <= floor_ || seen_.contains(counter)) return std::unexpected(fault(kReceivedBefore));
  seen_.insert(counter);
  // Forgetting the lowest number must raise the floor to it, or it could be accepted again. After
  // 1 to 1024, accepting 1025 drops 1 and sets the floor to 1; a late 1 is then refused by the
  // floor and a late 2 by the set.
  while (seen_.size() > kWindow) {
    floor_ = *seen_.begin();
    seen_.erase(seen_.begin());
  }
  return {};
}

std::uint64_t Heard::floor() const {
  std::lock_guard lock(mutex_);
  return floor_;
}

std::size_t Heard::seen() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

Agreed::Agreed(const Key& sealing, const Key& opening, const Key& seat)
    : sealing_(sealing),
      opening_(opening),
      seat_(seat),
      counter_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      heard_(std::make_shared<Heard>()) {}

std::uint64_t Agreed::counter() const { return counter_->load(); }

Result<SealedBytes> Agreed::seal_framed(std::string_view head, std::string_view message,
                                        std::string_view tail) const {
  // The frame counts toward the limit, not just the message.
  const std::uint64_t length = head.size() + message.size() + tail.size();
  if (length >= kSealLimit) return std::unexpected(fault(kCouldNotSeal));
  SealedBytes out;
  TRY(random_fill(out.nonce));
  // Sealed straight from the parts into the body, whose bytes are all written by the seal.
  // (GCC 12 hands the operation the capacity rather than the size asked for: it is not used.)
  const std::size_t size = length + aead::kTag;
  out.body.resize_and_overwrite(size, [&](char* at, std::size_t) {
    aead::seal({reinterpret_cast<std::uint8_t*>(at), size},
               {as_bytes(head), as_bytes(message), as_bytes(tail)}, out.nonce, sealing_);
    return size;
  });
  return out;
}

Result<SealedBytes> Agreed::seal_bytes(std::string_view plaintext) const {
  return seal_framed({}, plaintext, {});
}

Result<Sealed> Agreed::seal(std::string_view plaintext) const {
  const auto bytes = TRY(seal_bytes(plaintext));
  return bytes.text();
}

Result<std::string> Agreed::open_bytes(std::span<const std::uint8_t> nonce,
                                       std::string body) const {
  if (nonce.size() != Nonce{}.size()) return std::unexpected(fault(kNotSealedMessage));
  // The lower bound keeps the subtraction of the tag below from wrapping; a body of exactly the
  // tag is an empty plaintext. The upper bound mirrors the limit on sealing, with the tag added.
  if (body.size() < aead::kTag || body.size() >= kSealLimit + 16)
    return std::unexpected(fault(kNotSealedByPeer));
  auto* bytes = reinterpret_cast<std::uint8_t*>(body.data());
  if (!aead::open({bytes, body.size()}, nonce.first<aead::kNonce>(), opening_)) {
    // The opening works in the caller's moved-in buffer, so whatever a failed one left there is
    // wiped before the buffer is freed.
    sodium_memzero(body.data(), body.size());
    return std::unexpected(fault(kNotSealedByPeer));
  }
  body.resize(body.size() - aead::kTag);
  return body;
}

std::unique_ptr<aead::Opening> Agreed::opening(const Nonce& nonce) const {
  return std::make_unique<aead::Opening>(nonce, opening_);
}

Result<std::string> Agreed::open(const Sealed& sealed) const {
  const std::string nonce = TRY(decode(sealed.nonce));
  // Checked before the body is decoded, so a wrong nonce costs no work on a large body.
  if (nonce.size() != Nonce{}.size()) return std::unexpected(fault(kNotSealedMessage));
  std::string body = TRY(decode(sealed.body));
  return open_bytes(as_bytes(nonce), std::move(body));
}

Result<std::pair<std::uint64_t, SealedBytes>> Agreed::seal_numbered_bytes(
    std::string_view message) const {
  // fetch_add gives the old value, hence the + 1: the first number is 1, as Heard refuses 0.
  // Relaxed order is enough, since only the uniqueness of the number matters and no other data is
  // published through it.
  const std::uint64_t counter = counter_->fetch_add(1, std::memory_order_relaxed) + 1;
  const std::string head = fmt::format("{{\"counter\":{},\"message\":", counter);
  auto sealed = TRY(seal_framed(head, message, "}"));
  return std::pair{counter, std::move(sealed)};
}

Result<Numbered> Agreed::seal_numbered(std::string_view message) const {
  auto [counter, bytes] = TRY(seal_numbered_bytes(message));
  return Numbered{counter, bytes.text()};
}

std::string Agreed::answer_head(std::uint64_t to, std::string_view kind) {
  std::string head = fmt::format("{{\"to\":{},\"kind\":", to);
  // The kind is written as a JSON string, whereas the message that follows is inserted unchanged
  // and must already be JSON.
  support::json::append_string(head, kind);
  head += ",\"message\":";
  return head;
}

Result<SealedBytes> Agreed::seal_answer_bytes(std::uint64_t to, std::string_view kind,
                                              std::string_view message) const {
  return seal_framed(answer_head(to, kind), message, "}");
}

namespace {

std::uint64_t part_size(const Part& part) {
  if (const auto* text = std::get_if<std::string>(&part)) return text->size();
  return std::get<std::unique_ptr<Made>>(part)->size();
}

}  // namespace

// What next carries from one call to the following one. It has no lock, so calls must not overlap.
struct SealedText::State {
  State(const Nonce& nonce, const Key& key) : sealing(nonce, key) {}
  std::string opening;  // up to the body's text
  std::vector<Part> parts;  // the plaintext: the answer's head, the message, "}"
  std::uint64_t length = 0;  // of the plaintext
  std::uint64_t at = 0;      // of the plaintext and tag, sealed and given
  bool begun = false, ended = false;
  aead::Sealing sealing;
  std::optional<std::array<std::uint8_t, aead::kTag>> tag;  // once the plaintext is sealed
  std::string piece;  // one piece's plaintext, sealed in place
};

SealedText::SealedText(std::unique_ptr<State> state) : state_(std::move(state)) {
  const std::uint64_t sealed = state_->length + aead::kTag;
  // Base64 rounds up to whole groups of three bytes. With 100 bytes of plaintext, 116 are sealed,
  // giving (116 + 2) / 3 * 4 = 156 characters, plus 52 of opening and 2 to close: 210. It reads
  // length and opening, so both must be set before the state is handed over.
  size_ = state_->opening.size() + (sealed + 2) / 3 * 4 + 2;
}
SealedText::SealedText(SealedText&&) noexcept = default;
SealedText::~SealedText() = default;

bool SealedText::next(std::string& out) {
  State& s = *state_;
  if (s.ended) return false;
  if (!s.begun) {
    s.begun = true;
    out += s.opening;
  }
  const std::uint64_t sealed = s.length + aead::kTag;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(SealedText::kPiece, sealed - s.at));
  s.piece.resize(n);
  // Gathers the plaintext of [at, at + n) from the parts, then seals it where it lies.
  std::size_t filled = 0;
  std::uint64_t offset = 0;
  for (Part& part : s.parts) {
    const std::uint64_t size = part_size(part);
    // The overlap of this piece with this part, in plaintext positions. With a 40-byte head and a
    // 4,000,000-byte message, the first piece takes 40 and 3,145,688 bytes; the second starts at
    // 3,145,728, which is 3,145,688 into the message.
    const std::uint64_t begin = std::max(s.at, offset);
    const std::uint64_t end = std::min(s.at + n, offset + size);
    if (begin < end) {
      const auto k = static_cast<std::size_t>(end - begin);
      if (const auto* text = std::get_if<std::string>(&part))
        std::memcpy(s.piece.data() + filled, text->data() + (begin - offset), k);
      else  // made in order: each piece asks for the characters after the last one's
        std::get<std::unique_ptr<Made>>(part)->write(s.piece.data() + filled, k);
      filled += k;
    }
    offset += size;
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(s.piece.data());
  s.sealing.seal(bytes, bytes, filled);
  if (filled < n) {  // the piece reaches the tag, which may straddle two pieces
    if (!s.tag) s.tag = s.sealing.finish();
    // How much of the tag earlier pieces have given. If the plaintext ends 10 bytes short of a
    // full piece, that piece takes tag bytes 0 to 9 (from = 0) and the next, with nothing to
    // gather, takes the last 6 (from = 10). The tag is kept because finish is called only once.
    const std::uint64_t from = s.at + filled - s.length;
    std::memcpy(bytes + filled, s.tag->data() + from, n - filled);
  }
  encode_into(out, {bytes, n});
  s.at += n;
  if (s.at == sealed) {
    s.ended = true;
    out += "\"}";
    // Swapping with an empty vector releases the parts and their storage now, not when the
    // SealedText is destroyed.
    std::vector<Part>{}.swap(s.parts);
  }
  return true;
}

Result<SealedText> Agreed::seal_answer_text(std::uint64_t to, std::string_view kind,
                                            std::vector<Part> message) const {
  std::string head = answer_head(to, kind);
  // The + 1 is the closing brace. next finds the tag by this total, so a made part must report the
  // same size here and in every later call.
  std::uint64_t length = head.size() + 1;
  for (const auto& part : message) length += part_size(part);
  if (length >= kSealLimit) return std::unexpected(fault(kCouldNotSeal));
  Nonce nonce;
  TRY(random_fill(nonce));
  auto state = std::make_unique<SealedText::State>(nonce, sealing_);
  state->opening = "{\"nonce\":\"";
  encode_into(state->opening, nonce);
  state->opening += "\",\"body\":\"";
  state->parts.reserve(message.size() + 2);
  state->parts.push_back(std::move(head));
  for (auto& part : message) state->parts.push_back(std::move(part));
  state->parts.push_back(std::string("}"));
  state->length = length;
  return SealedText(std::move(state));
}

Result<Sealed> Agreed::seal_answer(std::uint64_t to, std::string_view kind,
                                   std::string_view message) const {
  const auto bytes = TRY(seal_answer_bytes(to, kind, message));
  return bytes.text();
}

namespace {

Key returning_proof(const Key& seat, const Key& earlier) {
  // The current seat is the salt and the earlier one the key material. Both ends must keep that
  // order, since swapping them gives a different proof.
  return hkdf(seat.span(), earlier.span(), as_bytes(kReturningInfo));
}

}  // namespace

std::string Agreed::replacing(const Key& earlier) const {
  return encode(returning_proof(seat_, earlier).span());
}

bool Agreed::replaces(const Agreed& earlier, std::string_view proof) const {
  // Text that is not base64 of exactly 32 bytes counts as a failed proof, not as an error.
  auto given = fixed(proof);
  if (!given) return false;
  return returning_proof(seat_, earlier.seat_) == *given;
}

}  // namespace parimonde::network::pairing

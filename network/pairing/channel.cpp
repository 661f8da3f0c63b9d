#include "network/pairing/channel.hpp"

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
  if (counter <= floor_ || seen_.contains(counter)) return std::unexpected(fault(kReceivedBefore));
  seen_.insert(counter);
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
  if (body.size() < aead::kTag || body.size() >= kSealLimit + 16)
    return std::unexpected(fault(kNotSealedByPeer));
  auto* bytes = reinterpret_cast<std::uint8_t*>(body.data());
  if (!aead::open({bytes, body.size()}, nonce.first<aead::kNonce>(), opening_)) {
    sodium_memzero(body.data(), body.size());
    return std::unexpected(fault(kNotSealedByPeer));
  }
  body.resize(body.size() - aead::kTag);
  return body;
}

Result<std::string> Agreed::open(const Sealed& sealed) const {
  const std::string nonce = TRY(decode(sealed.nonce));
  if (nonce.size() != Nonce{}.size()) return std::unexpected(fault(kNotSealedMessage));
  std::string body = TRY(decode(sealed.body));
  return open_bytes(as_bytes(nonce), std::move(body));
}

Result<std::pair<std::uint64_t, SealedBytes>> Agreed::seal_numbered_bytes(
    std::string_view message) const {
  const std::uint64_t counter = counter_->fetch_add(1, std::memory_order_relaxed) + 1;
  const std::string head = fmt::format("{{\"counter\":{},\"message\":", counter);
  auto sealed = TRY(seal_framed(head, message, "}"));
  return std::pair{counter, std::move(sealed)};
}

Result<Numbered> Agreed::seal_numbered(std::string_view message) const {
  auto [counter, bytes] = TRY(seal_numbered_bytes(message));
  return Numbered{counter, bytes.text()};
}

Result<SealedBytes> Agreed::seal_answer_bytes(std::uint64_t to, std::string_view kind,
                                              std::string_view message) const {
  std::string head = fmt::format("{{\"to\":{},\"kind\":", to);
  support::json::append_string(head, kind);
  head += ",\"message\":";
  return seal_framed(head, message, "}");
}

Result<Sealed> Agreed::seal_answer(std::uint64_t to, std::string_view kind,
                                   std::string_view message) const {
  const auto bytes = TRY(seal_answer_bytes(to, kind, message));
  return bytes.text();
}

namespace {

Key returning_proof(const Key& seat, const Key& earlier) {
  return hkdf(seat.span(), earlier.span(), as_bytes(kReturningInfo));
}

}  // namespace

std::string Agreed::replacing(const Key& earlier) const {
  return encode(returning_proof(seat_, earlier).span());
}

bool Agreed::replaces(const Agreed& earlier, std::string_view proof) const {
  auto given = fixed(proof);
  if (!given) return false;
  return returning_proof(seat_, earlier.seat_) == *given;
}

}  // namespace parimonde::network::pairing

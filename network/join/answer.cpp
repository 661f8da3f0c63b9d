#include "network/join/answer.hpp"

#include <cstring>
#include <optional>

#include <sodium.h>

#include "network/pairing/aead.hpp"

#include "network/join/checks.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "support/base64.hpp"

namespace parimonde::network::join {

namespace aead = pairing::aead;

namespace {

using comparators::serve::Reply;

// A cursor over a text whose expected pieces are matched exactly.
class Cursor {
 public:
  static constexpr std::size_t kChecked = 256;
  explicit Cursor(std::string_view text) : text_(text) {}
  bool literal(std::string_view piece) {
    if (text_.substr(at_, piece.size()) != piece) return false;
    at_ += piece.size();
    return true;
  }
  // A string's characters up to its closing quote, when none of them is escaped.
  std::optional<std::string_view> plain_string() {
    const char* begin = text_.data() + at_;
    const auto* quote = static_cast<const char*>(std::memchr(begin, '"', text_.size() - at_));
    if (!quote) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(quote - begin);
    if (std::memchr(begin, '\\', n)) return std::nullopt;
    // A control character makes the text no JSON string; in a long one (a base64 text)
    // the decoder refuses it instead.
    for (std::size_t i = 0; i < n && i < kChecked; ++i)
      if (static_cast<unsigned char>(begin[i]) < 0x20) return std::nullopt;
    at_ += n;
    return std::string_view(begin, n);
  }
  std::optional<std::uint64_t> number() {
    std::uint64_t value = 0;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (__builtin_mul_overflow(value, 10, &value) ||
          __builtin_add_overflow(value, static_cast<unsigned>(text_[at_] - '0'), &value))
        return std::nullopt;
      ++at_;
    }
    if (at_ == start || (text_[start] == '0' && at_ - start > 1)) return std::nullopt;
    return value;
  }
  bool only_space_left() const {
    for (std::size_t i = at_; i < text_.size(); ++i)
      if (text_[i] != ' ' && text_[i] != '\t' && text_[i] != '\n' && text_[i] != '\r') return false;
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The plaintext {"to":N,"kind":"…","message":{"reply":"blob","hash":"…","base64":"…"}}
// as a blob reply, its text moved to the front of the buffer; none for any other form.
std::optional<Result<Reply>> blob_in_place(std::string& plain, std::uint64_t counter,
                                           std::string_view kind) {
  Cursor c(plain);
  if (!c.literal("{\"to\":")) return std::nullopt;
  const auto to = c.number();
  if (!to || !c.literal(",\"kind\":\"")) return std::nullopt;
  const auto named = c.plain_string();
  if (!named || !c.literal("\",\"message\":{\"reply\":\"blob\",\"hash\":\"")) return std::nullopt;
  const auto hash = c.plain_string();
  if (!hash || !c.literal("\",\"base64\":\"")) return std::nullopt;
  const std::size_t text_at = c.at();
  const auto text = c.plain_string();
  if (!text || !c.literal("\"}}") || !c.only_space_left()) return std::nullopt;
  if (*to != counter || *named != kind)
    return Result<Reply>(std::unexpect,
                         NetworkError::unexpected(std::string(pairing::kDifferentQuestion)));
  Reply::Blob blob{std::string(*hash), {}};
  const std::size_t n = text->size();
  std::memmove(plain.data(), plain.data() + text_at, n);
  plain.resize(n);
  blob.base64 = std::move(plain);
  return Result<Reply>(Reply{std::move(blob)});
}

// The body {"nonce":"…","body":"…"} decoded and opened where it lies; none for any other
// form. Fails as opening the record would.
std::optional<Result<std::string>> open_in_place(const pairing::Agreed& channel,
                                                 std::string& body) {
  Cursor c(body);
  if (!c.literal("{\"nonce\":\"")) return std::nullopt;
  const auto nonce_text = c.plain_string();
  if (!nonce_text || !c.literal("\",\"body\":\"")) return std::nullopt;
  const std::size_t sealed_at = c.at();
  const auto sealed_text = c.plain_string();
  if (!sealed_text || !c.literal("\"}") || !c.only_space_left()) return std::nullopt;
  auto nonce = pairing::decode(*nonce_text);
  if (!nonce) return Result<std::string>(std::unexpect, std::move(nonce.error()));
  const auto decoded =
      support::base64::decode_over(body.data() + sealed_at, sealed_text->size(), body.data());
  if (decoded.failed_at)
    return Result<std::string>(std::unexpect,
                               NetworkError::unexpected(std::string(pairing::kNotBase64)));
  body.resize(decoded.bytes);
  return channel.open_bytes(pairing::as_bytes(*nonce), std::move(body));
}

// The reply in an opened plaintext, a blob's text moved to the front where it lies.
Result<Reply> from_plain(std::string& plain, std::uint64_t counter, std::string_view kind) {
  if (auto blob = blob_in_place(plain, counter, kind)) return std::move(*blob);
  auto read = Reply::read;
  auto answering = TRY(pairing::read_whole(
      plain, [&](support::json::Value& v) { return pairing::read_answering<Reply>(v, read); }));
  if (answering.to != counter || answering.kind != kind)
    return std::unexpected(NetworkError::unexpected(std::string(pairing::kDifferentQuestion)));
  return std::move(answering.message);
}

// Decodes the whole groups of four symbols among the `n` characters at `text` into `out`
// (at or before `text` in the same buffer), stopping before a group that holds anything
// else: a fill, a quote, an escape. The groups decoded.
std::size_t symbols_decoded(const char* text, std::size_t n, char* out) {
  const std::size_t groups = n / 4;
  if (groups == 0) return 0;
  const auto done = support::base64::decode_over(text, 4 * groups, out);
  if (done.failed_at) return *done.failed_at / 4;
  // The last group was read as a text's last, its fill allowed: it is left for the end.
  return done.bytes == 3 * groups ? groups : groups - 1;
}

// Where a text whose decoding stopped at `rest` (`left` characters arrived from there)
// closes: a quote within its last group; none yet when too little has come; `bad` when it
// cannot be the compact form's text.
constexpr std::size_t kBad = static_cast<std::size_t>(-1);
std::optional<std::size_t> closing(const char* rest, std::size_t left) {
  const std::size_t seen = std::min<std::size_t>(left, 5);
  if (const auto* quote = static_cast<const char*>(std::memchr(rest, '"', seen)))
    return static_cast<std::size_t>(quote - rest);
  if (seen == 5) return kBad;
  return std::nullopt;
}

// Writes the text of the `groups` whole groups of three bytes at `bytes` as the 4 x `groups`
// characters at `text`, which lies at or after them in the same buffer: the last group
// first, so that each is read before anything is written over it. (Undoing a decoding
// in place, which only a body leaving the compact form needs.)
void encode_backward(char* text, const char* bytes, std::size_t groups) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t g = groups; g-- > 0;) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes + 3 * g);
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    char* out = text + 4 * g;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
  }
}

bool only_space(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// A plaintext shorter than this is taken apart only once it is whole.
constexpr std::size_t kInnerHead = 1024;
// The record's opening is never longer than this up to its body's text.
constexpr std::size_t kOuterHead = 160;

}  // namespace

Result<Reply> opened(const pairing::Agreed& channel, std::string body, std::uint64_t counter,
                     std::string_view kind) {
  if (auto plain = open_in_place(channel, body)) {
    if (!*plain) return std::unexpected(std::move(plain->error()));
    return from_plain(**plain, counter, kind);
  }
  auto answer = TRY(pairing::read_answer(channel, body, counter, kind));
  if (auto* refusal = std::get_if<pairing::PlainRefusal>(&answer))
    return std::unexpected(unproven(refusal->because));
  return std::move(std::get<Reply>(answer));
}

// ---- Opening ----

Opening::Decoding::Step Opening::Decoding::advance(char* b, std::size_t end) {
  const std::size_t groups = symbols_decoded(b + at(), end - at(), b + written);
  read += 4 * groups;
  written += 3 * groups;
  const auto closes = closing(b + at(), end - at());
  if (closes == kBad) return Step::bad;
  if (!closes) return Step::more;
  quote = at() + *closes;
  return Step::closed;
}

bool Opening::Decoding::last(char* b) {
  const auto done = support::base64::decode_over(b + at(), quote - at(), b + written);
  if (done.failed_at) return false;
  written += done.bytes;
  return true;
}

Opening::Opening(const pairing::Agreed& channel, std::uint64_t counter, std::string_view kind,
                 bool content)
    : channel_(channel),
      counter_(counter),
      kind_(kind),
      inner_(content ? Inner::looking : Inner::off) {}

Opening::~Opening() = default;

void Opening::outer(char* b, std::size_t got) {
  if (outer_ == Outer::head) {
    constexpr std::string_view kOpen = "{\"nonce\":\"", kBody = "\",\"body\":\"";
    const std::string_view seen(b, got);
    if (!seen.starts_with(kOpen.substr(0, std::min(got, kOpen.size())))) {
      outer_ = Outer::raw;
      return;
    }
    const auto quote = got < kOpen.size() ? std::string_view::npos : seen.find('"', kOpen.size());
    if (quote == std::string_view::npos || got < quote + kBody.size()) {
      if (got > kOuterHead) outer_ = Outer::raw;
      return;
    }
    const std::string_view nonce = seen.substr(kOpen.size(), quote - kOpen.size());
    if (seen.substr(quote, kBody.size()) != kBody ||
        support::base64::decode_to(nonce, nonce_) != nonce_.size()) {
      outer_ = Outer::raw;  // read whole, to fail or pass as the record's reader has it
      return;
    }
    head_ = seen.substr(0, quote + kBody.size());
    sealed_.from = head_.size();
    aead_ = channel_.opening(nonce_);
    outer_ = Outer::text;
  }
  if (outer_ != Outer::text) return;
  switch (sealed_.advance(b, got)) {
    case Decoding::Step::bad:
      return restore(b);
    case Decoding::Step::closed:
      outer_ = Outer::closed;
      return;
    case Decoding::Step::more:
      return;
  }
}

void Opening::inner(char* b, bool last) {
  if (inner_ == Inner::looking) {
    if (open_ < kInnerHead && !last) return;
    Cursor c(std::string_view(b, open_));
    if (!c.literal("{\"to\":")) return void(inner_ = Inner::off);
    const auto to = c.number();
    if (!to || *to != counter_ || !c.literal(",\"kind\":\"")) return void(inner_ = Inner::off);
    const auto named = c.plain_string();
    if (!named || *named != kind_ ||
        !c.literal("\",\"message\":{\"reply\":\"blob\",\"hash\":\""))
      return void(inner_ = Inner::off);
    const auto hash = c.plain_string();
    if (!hash || !c.literal("\",\"base64\":\"")) return void(inner_ = Inner::off);
    named_ = *hash;
    inner_head_.assign(b, c.at());
    blob_.from = inner_head_.size();
    digest_ = std::make_unique<support::Sha256>();
    inner_ = Inner::text;
  }
  if (inner_ != Inner::text) return;
  const std::size_t before = blob_.written;
  const auto step = blob_.advance(b, open_);
  digest_->update({reinterpret_cast<const unsigned char*>(b + before), blob_.written - before});
  if (step == Decoding::Step::bad) restore_inner(b);
  if (step == Decoding::Step::closed) inner_ = Inner::closed;
}

void Opening::opened_to(char* b, std::size_t sealed) {
  if (sealed <= open_) return;
  const std::size_t n = sealed - open_;
  auto* at = reinterpret_cast<std::uint8_t*>(b + open_);
  aead_->open(at, at, n);
  open_ = sealed;
}

void Opening::arrived(char* b, std::size_t got) {
  outer(b, got);
  if (outer_ != Outer::text && outer_ != Outer::closed) return;
  // The last 16 bytes may be the tag: they are opened only once the text has ended.
  if (sealed_.written >= aead::kTag) opened_to(b, sealed_.written - aead::kTag);
  inner(b, false);
}

void Opening::restore_inner(char* b) {
  encode_backward(b + blob_.from, b, blob_.read / 4);
  std::memcpy(b, inner_head_.data(), inner_head_.size());
  digest_.reset();
  inner_ = Inner::off;
}

void Opening::restore(char* b) {
  if (inner_ == Inner::text || inner_ == Inner::closed) restore_inner(b);
  inner_ = Inner::off;
  // The same keystream again turns the plaintext back into its ciphertext.
  auto* bytes = reinterpret_cast<std::uint8_t*>(b);
  channel_.opening(nonce_)->open(bytes, bytes, open_);
  encode_backward(b + sealed_.from, b, sealed_.read / 4);
  std::memcpy(b, head_.data(), head_.size());
  outer_ = Outer::raw;
}

Result<Opened> Opening::whole(std::string body) {
  auto reply = TRY(opened(channel_, std::move(body), counter_, kind_));
  return Opened(std::move(reply));
}

Result<Opened> Opening::finish(std::string body) {
  char* const b = body.data();
  arrived(b, body.size());
  if (outer_ == Outer::text) restore(b);
  if (outer_ != Outer::closed) return whole(std::move(body));
  const std::size_t quote = sealed_.quote;
  if (body.compare(quote, 2, "\"}") != 0 || !only_space(std::string_view(body).substr(quote + 2)) ||
      !sealed_.last(b) || sealed_.written < aead::kTag) {
    restore(b);
    return whole(std::move(body));
  }
  opened_to(b, sealed_.written - aead::kTag);
  if (!aead_->finish(std::span<const std::uint8_t, aead::kTag>(
          reinterpret_cast<const std::uint8_t*>(b + open_), aead::kTag))) {
    sodium_memzero(body.data(), body.size());
    return std::unexpected(NetworkError::unexpected(std::string(pairing::kNotSealedByPeer)));
  }
  // From here on the plaintext is proven.
  inner(b, true);
  if (inner_ == Inner::text) restore_inner(b);
  if (inner_ == Inner::closed) {
    const auto tail = std::string_view(b, open_).substr(blob_.quote);
    const std::size_t before = blob_.written;
    if (tail.starts_with("\"}}") && only_space(tail.substr(3)) && blob_.last(b)) {
      digest_->update({reinterpret_cast<const unsigned char*>(b + before), blob_.written - before});
      body.resize(blob_.written);
      return Opened(Decoded{std::move(named_), std::move(body), digest_->hex()});
    }
    restore_inner(b);
  }
  body.resize(open_);
  auto reply = TRY(from_plain(body, counter_, kind_));
  return Opened(std::move(reply));
}

}  // namespace parimonde::network::join

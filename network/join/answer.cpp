#include "network/join/answer.hpp"

#include <cstring>
#include <optional>

#include "network/join/checks.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "support/base64.hpp"

namespace parimonde::network::join {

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

}  // namespace

Result<Reply> opened(const pairing::Agreed& channel, std::string body, std::uint64_t counter,
                     std::string_view kind) {
  if (auto plain = open_in_place(channel, body)) {
    if (!*plain) return std::unexpected(std::move(plain->error()));
    if (auto blob = blob_in_place(**plain, counter, kind)) return std::move(*blob);
    auto read = Reply::read;
    auto answering = TRY(pairing::read_whole(
        **plain, [&](support::json::Value& v) { return pairing::read_answering<Reply>(v, read); }));
    if (answering.to != counter || answering.kind != kind)
      return std::unexpected(NetworkError::unexpected(std::string(pairing::kDifferentQuestion)));
    return std::move(answering.message);
  }
  auto answer = TRY(pairing::read_answer(channel, body, counter, kind));
  if (auto* refusal = std::get_if<pairing::PlainRefusal>(&answer))
    return std::unexpected(unproven(refusal->because));
  return std::move(std::get<Reply>(answer));
}

}  // namespace parimonde::network::join

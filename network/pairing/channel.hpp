// One end of a sealed channel: XChaCha20-Poly1305 with a fresh 24-byte nonce a message and
// no associated data, under a sealing key for what this end sends and an opening key for
// what it receives (so an end cannot open what it sealed itself).
//
// Asks travel numbered: the plaintext {"counter": N, "message": …} with N from a counter
// shared by every copy of the channel (the first is 1), and the receiving end accepts each
// N once through a window of the 1024 highest numbers above a floor. A host's answer to
// ask N of kind k is {"to": N, "kind": k, "message": …}, sealed but not numbered.
//
// Copies of an Agreed share the counter and the window; the keys never change. Every
// failure is an unexpected answer; a failed seal has still spent its number.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "network/error.hpp"
#include "network/pairing/sealed.hpp"
#include "network/pairing/secret.hpp"
#include "support/json.hpp"
#include "support/json_members.hpp"

namespace parimonde::network::pairing {

namespace aead {
class Opening;
}

inline constexpr std::string_view kCouldNotSeal = "that message could not be sealed";
inline constexpr std::string_view kNotSealedMessage = "that is not a sealed message";
inline constexpr std::string_view kNotSealedByPeer =
    "that message was not sealed by the machine this exchange is with";
inline constexpr std::string_view kReceivedBefore = "that message has been received before";
inline constexpr std::string_view kDifferentQuestion =
    "that answer was sealed for a different question";
inline constexpr std::string_view kCameBackUnsealed = "an answer came back unsealed";

using Nonce = std::array<std::uint8_t, 24>;

// A sealed message before its text form: the nonce and the ciphertext with its tag.
struct SealedBytes {
  Nonce nonce{};
  std::string body;

  Sealed text() const;
  // The compact JSON of text(), encoded straight into one string.
  std::string json() const;
};

// A part of a plaintext made only as it is sealed: its characters in order, a few at a
// time, so that it is never whole in memory (the text of a file's content, say).
class Made {
 public:
  virtual ~Made() = default;
  virtual std::uint64_t size() const = 0;
  // Writes the next `n` characters at `out`. Throws when they cannot be made (a file that
  // can no longer be read): the text then breaks off.
  virtual void write(char* out, std::size_t n) = 0;
};

// A part of a plaintext: its text, or the text made as it is sealed.
using Part = std::variant<std::string, std::unique_ptr<Made>>;

// A sealed message written out piece by piece as the compact JSON of its Sealed record,
// byte for byte SealedBytes::json() of the same sealing, for a message too large to hold
// beside its sealed body and that body's text: only one piece is made at a time.
class SealedText {
 public:
  // Plaintext sealed a piece (a multiple of 3 bytes, so that pieces encode alone).
  static constexpr std::size_t kPiece = 3 << 20;

  SealedText(SealedText&&) noexcept;
  ~SealedText();

  // The whole text's length.
  std::uint64_t size() const { return size_; }
  // Appends the next piece of the text to `out`; false, appending nothing, once all of
  // it has been given. Throws what a made part throws.
  bool next(std::string& out);

 private:
  friend class Agreed;
  struct State;
  explicit SealedText(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

// The counter a numbered message was sealed under, and the message.
struct Numbered {
  std::uint64_t counter = 0;
  Sealed sealed;
};

template <class Message>
struct Counted {
  std::uint64_t counter = 0;
  Message message;
};

// What came back for a numbered ask: the reply sealed for it, or the sentence of a refusal
// that came back unsealed (which the caller turns into its own error).
struct PlainRefusal {
  std::string because;
};
template <class Reply>
using Answer = std::variant<Reply, PlainRefusal>;

// The replay window of received numbers, shared by the copies of one channel.
class Heard {
 public:
  static constexpr std::size_t kWindow = 1024;

  Heard() = default;
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;

  // Accepts `counter` once; refuses 0, anything at or below the floor, and a repeat, with
  // kReceivedBefore, leaving the window as it was.
  Result<void> accept(std::uint64_t counter);
  std::uint64_t floor() const;
  std::size_t seen() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t floor_ = 0;
  std::set<std::uint64_t> seen_;
};

template <class Reply>
struct Answering {
  std::uint64_t to = 0;
  std::string kind;
  Reply message;
};

// A plain answer longer than this is not read as a reply.
inline constexpr std::size_t kPlainAnswerLimit = 65536;

class Agreed {
 public:
  Agreed(const Key& sealing, const Key& opening, const Key& seat);

  Result<Sealed> seal(std::string_view plaintext) const;
  Result<std::string> open(const Sealed& sealed) const;
  // The same before and after the text forms; `body` is opened in place.
  Result<SealedBytes> seal_bytes(std::string_view plaintext) const;
  Result<std::string> open_bytes(std::span<const std::uint8_t> nonce, std::string body) const;
  // The opening of one message under `nonce`, fed piece by piece (aead.hpp).
  std::unique_ptr<aead::Opening> opening(const Nonce& nonce) const;

  // `message` is the message's own compact JSON, placed into the numbered plaintext as it
  // is (written once, into the buffer that is then sealed in place).
  Result<Numbered> seal_numbered(std::string_view message) const;
  Result<std::pair<std::uint64_t, SealedBytes>> seal_numbered_bytes(std::string_view message) const;
  // Opens a numbered message and reads it with `read` (json::Result<Message>(Value&), which
  // may move values out), then accepts its number in the window.
  template <class Message, class Read>
  Result<Counted<Message>> open_numbered(const Sealed& sealed, Read read) const;

  // A host's answer to the ask numbered `to` of kind `kind`; `message` is the reply's JSON.
  Result<Sealed> seal_answer(std::uint64_t to, std::string_view kind,
                             std::string_view message) const;
  Result<SealedBytes> seal_answer_bytes(std::uint64_t to, std::string_view kind,
                                        std::string_view message) const;
  // The same answer sealed as it is written out, keeping `message` until then: the
  // message's JSON is the concatenation of its parts, a made part made only as its
  // characters are sealed.
  Result<SealedText> seal_answer_text(std::uint64_t to, std::string_view kind,
                                      std::vector<Part> message) const;
  // A judge's reading of the body that came back for its ask `counter` of kind `kind`:
  // first as a Sealed (opened, read as the answer and checked to be for that very ask),
  // else as a plain reply, of which only a refusal is taken. `read` reads a reply from its
  // JSON; `refusal` gives a reply's sentence when it is a refusal.
  template <class Reply, class Read, class Refusal>
  Result<Answer<Reply>> answer(std::string_view body, std::uint64_t counter, std::string_view kind,
                               Read read, Refusal refusal) const;

  // A returning judge's proof that it held the seat `earlier`, made under this channel's
  // seat, as base64.
  std::string replacing(const Key& earlier) const;
  // Whether `proof` is replacing() of `earlier`'s seat under this channel's seat.
  bool replaces(const Agreed& earlier, std::string_view proof) const;

  const Key& seat() const { return seat_; }
  // The numbers sent so far (the last one used).
  std::uint64_t counter() const;
  Heard& heard() const { return *heard_; }

 private:
  static std::string answer_head(std::uint64_t to, std::string_view kind);
  Result<SealedBytes> seal_framed(std::string_view head, std::string_view message,
                                  std::string_view tail) const;
  template <class Message, class Read>
  static support::json::Result<Counted<Message>> read_counted(support::json::Value& v, Read& read);

  Key sealing_;
  Key opening_;
  Key seat_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
  std::shared_ptr<Heard> heard_;
};

// The largest plaintext that can be sealed is one byte shorter than this.
inline constexpr std::uint64_t kSealLimit = (std::uint64_t{1} << 38) - 64;

// ---- templates ----

// Parses a whole text whose unknown keys may repeat and hands its root to `reader`, which
// may take values out of it; a fault gets the position of the node it names.
template <class Reader>
auto read_whole(std::string_view text, Reader&& reader)
    -> std::invoke_result_t<Reader, support::json::Value&> {
  auto doc = support::json::parse(text, support::json::Repeats::Kept);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto out = std::forward<Reader>(reader)(doc->editable_root());
  if (!out) return std::unexpected(doc->locate(std::move(out.error())));
  return out;
}

// The member reader that fills `slot` with `read` of the member's value, a node of the
// reader's own document that it may take values out of.
template <class Message, class Read>
support::json::MemberReader message_into(std::optional<Message>& slot, Read& read) {
  return [&slot, &read](const support::json::Value& m) -> support::json::Result<void> {
    slot.emplace(TRY(read(const_cast<support::json::Value&>(m))));
    return {};
  };
}

template <class Message, class Read>
support::json::Result<Counted<Message>> Agreed::read_counted(support::json::Value& v, Read& read) {
  namespace json = support::json;
  std::uint64_t counter = 0;
  std::optional<Message> message;
  if (v.is_array()) {
    if (v.size() != 2)
      return std::unexpected(json::invalid_length(v.size(), "struct Counted with 2 elements", &v));
    counter = TRY(json::as_u64(v[0]));
    message.emplace(TRY(read(v[1])));
  } else {
    TRY(json::read_members(
        v, "struct Counted",
        {{"counter", json::Presence::Required, json::into(counter, json::as_u64)},
         {"message", json::Presence::Required, message_into(message, read)}}));
  }
  return Counted<Message>{counter, std::move(*message)};
}

template <class Reply, class Read>
support::json::Result<Answering<Reply>> read_answering(support::json::Value& v, Read& read) {
  namespace json = support::json;
  std::uint64_t to = 0;
  std::string kind;
  std::optional<Reply> message;
  if (v.is_array()) {
    if (v.size() != 3)
      return std::unexpected(
          json::invalid_length(v.size(), "struct Answering with 3 elements", &v));
    to = TRY(json::as_u64(v[0]));
    kind = TRY(json::as_string(v[1]));
    message.emplace(TRY(read(v[2])));
  } else {
    TRY(json::read_members(v, "struct Answering",
                           {{"to", json::Presence::Required, json::into(to, json::as_u64)},
                            {"kind", json::Presence::Required, json::into(kind, json::as_string)},
                            {"message", json::Presence::Required, message_into(message, read)}}));
  }
  return Answering<Reply>{to, std::move(kind), std::move(*message)};
}

template <class Message, class Read>
Result<Counted<Message>> Agreed::open_numbered(const Sealed& sealed, Read read) const {
  const std::string plain = TRY(open(sealed));
  auto counted = TRY(
      read_whole(plain, [&](support::json::Value& v) { return read_counted<Message>(v, read); }));
  TRY(heard_->accept(counted.counter));
  return counted;
}

template <class Reply, class Read, class Refusal>
Result<Answer<Reply>> Agreed::answer(std::string_view body, std::uint64_t counter,
                                     std::string_view kind, Read read, Refusal refusal) const {
  namespace json = support::json;
  auto sealed = read_sealed_text(body);
  if (sealed) {
    const std::string plain = TRY(open(*sealed));
    auto answering =
        TRY(read_whole(plain, [&](json::Value& v) { return read_answering<Reply>(v, read); }));
    if (answering.to != counter || answering.kind != kind)
      return std::unexpected(NetworkError::unexpected(std::string(kDifferentQuestion)));
    return Answer<Reply>(std::in_place_index<0>, std::move(answering.message));
  }
  if (body.size() > kPlainAnswerLimit) return std::unexpected(NetworkError(sealed.error()));
  auto reply = TRY(read_whole(body, read));
  if (std::optional<std::string> because = refusal(reply))
    return Answer<Reply>(std::in_place_index<1>, PlainRefusal{std::move(*because)});
  return std::unexpected(NetworkError::unexpected(std::string(kCameBackUnsealed)));
}

}  // namespace parimonde::network::pairing

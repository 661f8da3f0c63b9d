#include "network/host/ask.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "network/host/runtime.hpp"
#include "network/host/same.hpp"
#include "network/host/slots.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/sealed.hpp"
#include "support/base64.hpp"

namespace parimonde::network::host {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using comparators::serve::Ask;
using comparators::serve::Reply;

// The lock, or the end of the request on a poisoned one.
#define LOCKED(name, named)                                         \
  auto name##_held = (named).lock();                                \
  if (!name##_held) co_return std::unexpected(name##_held.error()); \
  auto& name = *name##_held

// An answer whose reply is larger than this waits for a place among the large ones.
constexpr std::size_t kLargeAnswer = 65536;
// A hosting that hands a content with a reply that has no text for it.
constexpr std::string_view kCannotSend = "this host could not send that content";

Answer plain(unsigned status, std::string_view because) {
  return Answer{
      status, "application/json", Reply{Reply::Refused{std::string(because)}}.serialize(), {}};
}

// A channel's sealed answer to ask `counter` of `kind`, as the response body.
Answer sealed_answer(const pairing::Agreed& channel, std::uint64_t counter, std::string_view kind,
                     std::string reply) {
  auto sealed = channel.seal_answer_bytes(counter, kind, reply);
  if (!sealed) return plainly(sealed.error().message());
  std::string{}.swap(reply);  // the plaintext goes before its text form is made
  return json_answer(sealed->json());
}

struct SealedPieces final : Pieces {
  explicit SealedPieces(pairing::SealedText text) : text(std::move(text)) {}
  std::uint64_t size() const override { return text.size(); }
  bool next(std::string& out) override { return text.next(out); }
  pairing::SealedText text;
};

// The base64 of a content, made as it is sealed: whole groups encoded straight into the
// piece, a group cut by a piece's end kept for the next.
class ContentText final : public pairing::Made {
 public:
  explicit ContentText(std::unique_ptr<Content> content)
      : content_(std::move(content)), left_(content_->size()) {}
  std::uint64_t size() const override { return (content_->size() + 2) / 3 * 4; }
  void write(char* out, std::size_t n) override {
    const std::size_t carried = std::min(n, carry_.size() - carried_at_);
    std::memcpy(out, carry_.data() + carried_at_, carried);
    carried_at_ += carried;
    out += carried, n -= carried;
    for (std::size_t groups = n / 4; groups > 0;) {
      const std::size_t g = std::min(groups, kGroups);
      const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(3 * g, left_));
      out = encoded(out, bytes);
      groups -= g, n -= 4 * g;
    }
    if (n > 0) {  // the first characters of a group whose rest starts the next piece
      const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(3, left_));
      carry_.resize(4);
      encoded(carry_.data(), bytes);
      std::memcpy(out, carry_.data(), n);
      carried_at_ = n;
    }
  }

 private:
  static constexpr std::size_t kGroups = 1 << 18;  // read 768 KiB at a time
  char* encoded(char* out, std::size_t bytes) {
    block_.resize(bytes);
    content_->read(block_);
    left_ -= bytes;
    support::base64::encode_to(out, block_);
    return out + (bytes + 2) / 3 * 4;
  }
  std::unique_ptr<Content> content_;
  std::uint64_t left_;
  std::vector<std::uint8_t> block_;
  std::string carry_;
  std::size_t carried_at_ = 0;
};

// A reply's JSON as parts that are sealed in order. A file's text, the last member of its
// reply, is moved out rather than copied into the reply's JSON, which is written around
// it: one whole copy less of the largest answers. A content left to be read is made into
// its text only as it is sealed.
std::vector<pairing::Part> message_parts(Answered answered) {
  Reply& reply = answered.reply;
  const auto around = [&](std::string& base64) -> std::vector<pairing::Part> {
    if (!answered.content &&
        (base64.size() <= kLargeAnswer || !support::base64::symbols_only(base64)))
      return {};
    std::string text = std::move(base64);
    base64.clear();
    std::string json = reply.serialize();
    constexpr std::string_view kLast = "\"base64\":\"\"";
    const auto at = json.rfind(kLast);
    if (at == std::string::npos || json.find_first_not_of('}', at + kLast.size()) != std::string::npos) {
      base64 = std::move(text);
      return {};
    }
    const std::size_t cut = at + kLast.size() - 1;  // before the closing quote
    std::string tail = json.substr(cut);
    json.resize(cut);
    std::vector<pairing::Part> parts;  // (a braced list would copy the text)
    parts.reserve(3);
    parts.emplace_back(std::move(json));
    if (answered.content)
      parts.emplace_back(std::make_unique<ContentText>(std::move(answered.content)));
    else
      parts.emplace_back(std::move(text));
    parts.emplace_back(std::move(tail));
    return parts;
  };
  std::vector<pairing::Part> parts;
  if (auto* blob = std::get_if<Reply::Blob>(&reply.kind)) parts = around(blob->base64);
  if (auto* piece = std::get_if<Reply::Piece>(&reply.kind)) parts = around(piece->base64);
  if (parts.empty()) {
    // A content that has no place in its reply cannot be sent.
    if (answered.content) reply = Reply{Reply::Refused{std::string(kCannotSend)}};
    parts.emplace_back(reply.serialize());
  }
  return parts;
}

// Who the opened ask came from and the channel it came on.
struct Opened {
  std::uint64_t counter = 0;
  Ask ask;
  pairing::Agreed channel;
  std::optional<Asker> asker;       // none on a peer exchange
  std::optional<std::string> peer;  // the decision of the peer channel that opened it
};

std::optional<std::string_view> refusal(const Opened& o) {
  if (std::holds_alternative<Ask::Join>(o.ask.kind)) return kJoinThroughPairing;
  if (const auto* p = std::get_if<Ask::Peer>(&o.ask.kind)) {
    if (o.asker || !same(p->decision, *o.peer)) return kNothingToServe;
    return std::nullopt;
  }
  if (!o.asker) return kNeverAdmitted;
  return admitted_to(o.ask, o.asker->judge, o.asker->decision);
}

}  // namespace

Answer plainly(std::string_view because) { return plain(200, because); }

std::string_view bearer(const http::fields& head) {
  const auto it = head.find(http::field::authorization);
  if (it == head.end()) return {};
  const std::string_view value(it->value().data(), it->value().size());
  for (const char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return {};
  constexpr std::string_view kBearer = "Bearer ";
  if (!value.starts_with(kBearer)) return {};
  return value.substr(kBearer.size());
}

asio::awaitable<std::variant<std::string, Unread>> read_paced(
    Body& body, const Budget& budget, const std::function<bool()>& superseded) {
  using Clock = std::chrono::steady_clock;
  if (const auto declared = body.declared(); declared && *declared > budget.cap)
    co_return Unread::too_large;
  const Instant start = Clock::now();
  Instant last = start;
  std::string received;
  for (;;) {
    const auto allowance = std::chrono::nanoseconds(received.size() * 1'000'000'000ull / kPace);
    const Instant deadline =
        std::min({start + budget.whole, last + budget.quiet, start + budget.quiet + allowance});
    const Body::Piece piece = co_await body.next(deadline);
    switch (piece.kind) {
      case Body::Piece::Kind::too_slow:
        co_return Unread::too_slow;
      case Body::Piece::Kind::broken:
        co_return superseded&& superseded() ? Unread::superseded : Unread::broken;
      case Body::Piece::Kind::end:
        co_return std::move(received);
      case Body::Piece::Kind::data:
        if (received.size() + piece.bytes.size() > budget.cap) co_return Unread::too_large;
        if (received.empty() && body.declared()) received.reserve(*body.declared());
        received += piece.bytes;
        last = Clock::now();
        break;
    }
  }
}

asio::awaitable<Locked<Answer>> ask(Served& host, const Peer& peer, const http::fields& head,
                                    Body& body) {
  Served* const served = &host;
  const std::string token(bearer(head));
  std::optional<Admitted> session;
  {
    LOCKED(admissions, served->admissions);
    admissions->sweep();
    session = admissions->session(token);
  }

  const Limits& limits = served->limits;
  Budget budget{kSmallCap, limits.step_time, limits.step_time};
  std::optional<Slots::Reading> reading;
  const auto superseded = std::make_shared<std::atomic<bool>>(false);
  if (session) {
    const auto declared = body.declared();
    if (declared && *declared <= kSmallCap) {
      budget = Budget{kSmallCap, limits.transfer_time, limits.quiet_time};
    } else {
      reading = served->slots->grant(token, session->address, peer.ip,
                                     [superseded, interrupt = body.interrupter()] {
                                       superseded->store(true);
                                       interrupt();
                                     });
      if (reading) budget = Budget{kLargeCap, limits.transfer_time, limits.quiet_time};
    }
  }

  auto read = co_await read_paced(body, budget, [&] { return superseded->load(); });
  if (const auto* unread = std::get_if<Unread>(&read))
    co_return *unread == Unread::too_slow ? plain(408, kTooLongToArrive) : plain(413, kTooLarge);
  std::string bytes = std::move(std::get<std::string>(read));
  if (bytes.size() <= kSmallCap) reading.reset();  // a large one keeps its slot to the end

  auto envelope = pairing::read_sealed_text(bytes);
  if (!envelope) {
    if (bytes.size() <= kSmallCap && Ask::deserialize(bytes)) co_return plainly(kOnlyPaired);
    co_return plain(422, kNotAnAsk);
  }
  std::string{}.swap(bytes);

  std::optional<Opened> opened;
  {
    LOCKED(admissions, served->admissions);
    admissions->sweep();
    session = admissions->session(token);
  }
  if (session) {
    auto counted = pairing::open_ask(session->channel, *envelope);
    if (!counted) co_return plainly(kNotThisConnection);
    {
      LOCKED(admissions, served->admissions);
      if (const auto it = admissions->admitted.find(token); it != admissions->admitted.end()) {
        it->second.heard = admissions->now();
        it->second.address = peer.ip;
      }
    }
    opened = Opened{counted->counter, std::move(counted->message), session->channel,
                    Asker{session->judge, session->decision}, std::nullopt};
  } else {
    std::vector<std::pair<std::string, pairing::Agreed>> peers;
    {
      LOCKED(admissions, served->admissions);
      if (const auto it = admissions->peer_exchanges.find(token);
          it != admissions->peer_exchanges.end()) {
        it->second.since = admissions->now();
        peers = it->second.peers;
      }
    }
    for (const auto& [decision, channel] : peers) {
      if (auto counted = pairing::open_ask(channel, *envelope)) {
        opened =
            Opened{counted->counter, std::move(counted->message), channel, std::nullopt, decision};
        break;
      }
    }
    if (!opened) co_return plainly(kPairFirst);
    LOCKED(admissions, served->admissions);
    if (const auto it = admissions->peer_exchanges.find(token);
        it != admissions->peer_exchanges.end())
      std::erase_if(it->second.peers, [&](const auto& p) { return p.first != *opened->peer; });
  }
  *envelope = {};

  const std::string kind(opened->ask.kind_name());
  if (const auto because = refusal(*opened))
    co_return sealed_answer(opened->channel, opened->counter, kind,
                            Reply{Reply::Refused{std::string(*because)}}.serialize());

  // The workspace is read on the blocking pool, never on a thread that serves sockets.
  std::vector<pairing::Part> message = co_await asio::co_spawn(
      Runtime::get().blocking(),
      [served, o = &*opened]() -> asio::awaitable<std::vector<pairing::Part>> {
        co_return message_parts(served->hosting->answer_streamed(std::move(o->ask), o->asker));
      },
      asio::use_awaitable);
  // A small one is sealed here: on the pool it would queue behind the answers being read.
  if (message.size() == 1 && std::get<std::string>(message.front()).size() <= kLargeAnswer)
    co_return sealed_answer(opened->channel, opened->counter, kind,
                            std::move(std::get<std::string>(message.front())));
  // A large one waits for its place, then is sealed while it is written.
  Gate::Permit place = co_await served->sealing->take(asio::use_awaitable);
  auto text = opened->channel.seal_answer_text(opened->counter, kind, std::move(message));
  if (!text) co_return plainly(text.error().message());
  Answer answer = json_answer({});
  answer.pieces = std::make_shared<SealedPieces>(std::move(*text));
  answer.keep = std::make_shared<Gate::Permit>(std::move(place));
  co_return std::move(answer);
}

}  // namespace parimonde::network::host

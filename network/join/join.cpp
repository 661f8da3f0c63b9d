/*
 * Turns each question to the host, or to another machine, into one sealed post and its answer into
 * a checked result. All asks pass through `posted`, which seals, sends, reads and opens; the
 * methods of `Join` then sort the reply by kind. For large content a machine's kept channel is
 * tried first, then a fresh one from `open_peer`, then the host. Failures on the way to a machine
 * shrink to "nothing" so that the next source is tried, while a failure of the host reaches the
 * caller. The map of channels is the one state that changes, and its lock is released before any
 * network wait.
 */
#include "network/join/join.hpp"

#include "network/join/answer.hpp"
#include "network/join/checks.hpp"
#include "network/join/knock.hpp"
#include "network/join/send.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/discovery.hpp"
#include "network/pairing/peer_keys.hpp"

namespace parimonde::network::join {

namespace asio = boost::asio;
using comparators::serve::Ask;
using comparators::serve::Holding;
using comparators::serve::Reply;

namespace {

// `sealed_post`, with a blob's text decoded as it arrives when `content` is asked for.
asio::awaitable<Result<Opened>> posted(const ClientPair& pair, std::string_view base,
                                       std::string_view token, const pairing::Agreed& channel,
                                       const Ask& ask, bool content) {
  // The number is spent here, whatever becomes of the ask.
  auto numbered = pairing::seal_ask(channel, ask);
  if (!numbered) co_return std::unexpected(std::move(numbered.error()));
  std::string body = numbered->sealed.text();
  // The size is read before the body is moved into the request, since the deadline depends on both
  // the ask and its sealed length.
  const Duration within = pair.patience.answering(ask, body.size());
  auto request = pair.http->post(
      std::string(base) + "/ask",
      {{"authorization", "Bearer " + std::string(token)}, {"content-type", "application/json"}},
      std::move(body));
  // `within` runs only to the head of the answer; the body below has the normal patience for each
  // wait instead.
  auto response = co_await sent(std::move(request), within);
  if (!response) co_return std::unexpected(std::move(response.error()));
  // The status is not looked at: a sealed answer stands on its seal, the rest on the body,
  // which is opened as it arrives.
  auto opening = std::make_shared<Opening>(channel, numbered->counter, ask.kind_name(), content);
  // Named, not a temporary inside the co_await: GCC 12 may destroy those twice.
  Arrival arrival = [opening](char* body, std::size_t got) { opening->arrived(body, got); };
  // The reader calls `arrival` with the start of its buffer and the total so far, not with the new
  // piece. A chunked body is read without such calls, so `finish` may be handed bytes that were
  // never announced.
  auto bytes = co_await read_bytes_bounded(std::move(*response), pair.patience.normal, kAnswerCap,
                                           std::move(arrival));
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  co_return opening->finish(std::move(*bytes));
}

// The content of a blob reply checked against `asked`; a refusal or another reply as it is.
Result<std::variant<Reply, std::string>> content_of(Opened opened, std::string_view asked) {
  // A blob decoded on arrival comes as `Decoded`, one left as text comes inside a `Reply`. Both
  // must pass `verified` against the hash that was asked for before they count as content.
  if (auto* decoded = std::get_if<Decoded>(&opened))
    return TRY(verified(asked, std::move(*decoded)));
  Reply& reply = std::get<Reply>(opened);
  auto* blob = std::get_if<Reply::Blob>(&reply.kind);
  if (!blob) return std::move(reply);
  return TRY(verified(asked, blob->hash, std::move(blob->base64)));
}

}  // namespace

asio::awaitable<Result<Reply>> sealed_post(const ClientPair& pair, std::string_view base,
                                           std::string_view token, const pairing::Agreed& channel,
                                           const Ask& ask) {
  auto opened = co_await posted(pair, base, token, channel, ask, false);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  // This rests on `content` being false above: `std::get` would throw if the answer held
  // `Decoded`.
  co_return std::move(std::get<Reply>(*opened));
}

// With no `peer_secret`, `fetch_preferring_peers` takes every piece straight from the host.
Join::Join(std::string base, std::string decision, std::string token, ClientPair client,
           pairing::Agreed channel, std::optional<pairing::PeerSecret> peer_secret)
    : base_(std::move(base)),
      decision_(std::move(decision)),
      token_(std::move(token)),
      client_(std::move(client)),
      channel_(std::move(channel)),
      peer_secret_(std::move(peer_secret)) {}

asio::awaitable<Result<Reply>> Join::ask(const Ask& ask) const {
  co_return co_await sealed_post(client_, base_, token_, channel_, ask);
}

asio::awaitable<Result<void>> Join::give_up(std::string lease) const {
  const Ask give_up{Ask::GiveUp{decision_, std::move(lease)}};
  auto reply = co_await ask(give_up);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return Result<void>{};
}

// Gives a copy, so the caller can wait on the network without the lock and another task's `drop`
// cannot pull the channel away from under it.
std::optional<Join::Kept> Join::kept(const std::string& base) const {
  std::lock_guard lock(channels_mutex_);
  const auto it = channels_.find(base);
  if (it == channels_.end()) return std::nullopt;
  return it->second;
}

// When two tasks open a channel to the same address, the later one replaces the earlier.
void Join::keep(const std::string& base, Kept kept) {
  std::lock_guard lock(channels_mutex_);
  channels_.insert_or_assign(base, std::move(kept));
}

void Join::drop(const std::string& base) {
  std::lock_guard lock(channels_mutex_);
  channels_.erase(base);
}

std::vector<std::string> Join::kept_peers() const {
  std::lock_guard lock(channels_mutex_);
  std::vector<std::string> out;
  for (const auto& [base, kept] : channels_) out.push_back(base);
  return out;
}

// Sends a public value, takes the host's from "begun", and joins both with the peer secret into a
// channel; the exchange's name serves as the token. `peer_secret_` must be set, which
// `fetch_preferring_peers` checks before it comes here. Nothing is stored: `from_peer` does that
// once the channel has proved itself.
asio::awaitable<std::optional<Join::Kept>> Join::open_peer(const std::string& base) const {
  auto offering = pairing::Offering::make();
  if (!offering) co_return std::nullopt;
  const pairing::Step peer{pairing::Step::Peer{offering->public_text()}};
  auto answer = co_await step(client_, base, peer);
  if (!answer) co_return std::nullopt;
  const auto* begun = std::get_if<pairing::Stepped::Begun>(&answer->kind);
  if (!begun) co_return std::nullopt;
  auto serving = pairing::public_key(begun->public_key);
  if (!serving) co_return std::nullopt;
  auto channel = std::move(*offering).as_asking(*serving, *peer_secret_);
  if (!channel) co_return std::nullopt;
  co_return Kept{begun->exchange, std::move(*channel)};
}

// The checked content from the machine at `base`, or nothing, silently.
asio::awaitable<std::optional<std::string>> Join::from_peer(const Holding& holding,
                                                            const std::string& base) {
  const Ask ask{Ask::Peer{decision_, holding.hash}};
  std::optional<Opened> reply;
  if (auto kept_here = kept(base)) {
    auto answer =
        co_await posted(client_, base, kept_here->token, kept_here->channel, ask, true);
    if (answer)
      reply = std::move(*answer);
    else
      drop(base);  // the machine may have restarted: a fresh channel is tried at once
  }
  // Reached with no reply either because no channel was kept or because the kept one failed. The
  // same ask is then sealed anew under the fresh channel, and there is no third attempt.
  if (!reply) {
    auto fresh = co_await open_peer(base);
    if (!fresh) co_return std::nullopt;
    auto answer = co_await posted(client_, base, fresh->token, fresh->channel, ask, true);
    if (!answer) co_return std::nullopt;
    // Kept only after an answer has been opened over it, and moved only now because `posted` works
    // on references into `fresh`.
    keep(base, std::move(*fresh));
    reply = std::move(*answer);
  }
  // A refusal or content that fails its check gives nothing, yet the channel stays kept: only a
  // failed post drops one.
  auto content = content_of(std::move(*reply), holding.hash);
  if (!content || !std::holds_alternative<std::string>(*content)) co_return std::nullopt;
  co_return std::move(std::get<std::string>(*content));
}

asio::awaitable<Result<std::vector<Pulled>>> Join::fetch_preferring_peers(
    std::string lease, std::vector<Holding> wanted, Present present, Found found) {
  std::vector<Pulled> out;
  for (const Holding& holding : wanted) {
    if (present && present(holding)) continue;
    bool done = false;
    // A holding of 262144 bytes is asked of other machines first, one of 262143 goes directly to
    // the host.
    if (peer_secret_ && !found.empty() && holding.size >= kPeerThreshold) {
      const Ask who_has{Ask::WhoHas{decision_, holding.hash}};
      auto held = co_await ask(who_has);
      // A failed "who_has", or a reply of another kind, leaves no machines to loop over and so
      // falls through to the host.
      const auto* machines = held ? std::get_if<Reply::Held>(&held->kind) : nullptr;
      for (std::size_t i = 0; machines && i < machines->machines.size() && !done; ++i) {
        const auto& machine = machines->machines[i];
        const auto at = found.find(pairing::instance_handle(machine.id));
        if (at == found.end()) continue;
        const std::string base = at->second.url();
        auto bytes = co_await from_peer(holding, base);
        if (!bytes) continue;
        out.push_back(Pulled{holding.hash, std::move(*bytes), machine.name});
        done = true;
      }
    }
    if (done) continue;
    // The lease is copied because later pieces need it too; asks to other machines go without it.
    const Ask blob_ask{Ask::Blob{lease, holding.hash}};
    auto reply = co_await posted(client_, base_, token_, channel_, blob_ask, true);
    // Ends the whole call, so pieces already gathered in `out` are not handed over.
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    auto content = content_of(std::move(*reply), holding.hash);
    if (!content) co_return std::unexpected(std::move(content.error()));
    if (const auto* other = std::get_if<Reply>(&*content)) {
      if (const auto* refused = std::get_if<Reply::Refused>(&other->kind))
        co_return std::unexpected(NetworkError::refused(refused->because));
      co_return std::unexpected(NetworkError::unexpected("expected bytes, got " + other->debug()));
    }
    out.push_back(Pulled{holding.hash, std::move(std::get<std::string>(*content)), std::nullopt});
  }
  co_return out;
}

// The parameter hides the method of the same name, hence `this->ask`.
asio::awaitable<Result<Hashing>> Join::hashing_from(const Ask& ask) const {
  auto reply = co_await this->ask(ask);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (std::holds_alternative<Reply::Wait>(reply->kind)) co_return Hashing{Wait{}};
  if (auto* sizes = std::get_if<Reply::Hashing>(&reply->kind))
    co_return Hashing{std::move(sizes->sizes)};
  if (const auto* refused = std::get_if<Reply::Refused>(&reply->kind))
    co_return std::unexpected(NetworkError::refused(refused->because));
  co_return std::unexpected(
      NetworkError::unexpected("expected the sizes to read, got " + reply->debug()));
}

}  // namespace parimonde::network::join

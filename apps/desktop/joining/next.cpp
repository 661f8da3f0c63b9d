/*
 * Asks the host for the next pair to judge and prepares its evidence for showing, or reports why
 * there is none yet. next_comparison lets go of the pair in hand, asks, stores the new lease
 * through hold_lease, then runs evidence for the left and the right candidate in turn. evidence
 * records the descriptions in `holdings` and fills the shared `held` cache, from local copies
 * first and the network second. The session number read at the start is compared again under the
 * lock before each store, so a session let go meanwhile gets nothing added.
 */
#include "apps/desktop/joining/next.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/gathering/serving.hpp"
#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/joining/names.hpp"
#include "apps/desktop/gathering/on_network.hpp"
#include "support/base64.hpp"

namespace parimonde::desktop::joining {

namespace {

using comparators::Sense;
using comparators::serve::Ask;
using comparators::serve::Reply;
using network::NetworkError;

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Pages and drawings are shown by the window's own view, which runs nothing of them.
bool runs(const comparators::serve::Holding& h) {
  // Contents handed over as files get no exception for pages and drawings: "logo.svg" counts as
  // running programs here, but not under another sense.
  if (h.sense == Sense::Files) return runs_programs(h.called);
  const std::string name = safe_file_name(h.called);
  const auto dot = name.rfind('.');
  const std::string extension = lower_ascii(dot == std::string::npos ? name : name.substr(dot + 1));
  constexpr std::array<std::string_view, 6> kShownInPlace = {"html",  "htm", "xhtml",
                                                             "mhtml", "mht", "svg"};
  for (const auto shown_in_place : kShownInPlace)
    if (extension == shown_in_place) return false;
  return runs_programs(h.called);
}

// The answer is dropped, so a failure to give a lease back does not stop the caller from going on.
void give_back(const Connection& connection, const std::string& lease) {
  (void)on_network(connection.give_up(lease));
}

// A local copy larger than this is fetched instead of read.
constexpr std::uint64_t kLocalReadLimit = 199'229'440;

// The host keeps that content back from a whole transfer: the side goes on without it.
bool not_sent_whole(const NetworkError& e) {
  // The refusal is known only by its wording, which must match the host's sentences; any other
  // refusal ends the whole evidence call.
  return e.kind() == NetworkError::Kind::Refused &&
         (e.text() == "that file is too large to send whole; ask for it in pieces" ||
          e.text().starts_with("this host could not read that file: "));
}

std::string media_type(const comparators::serve::Holding& h) {
  const std::string name = lower_ascii(h.called);
  const auto dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  struct Named {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Named, 20> kTypes = {{
      {"md", "text/plain"},       {"txt", "text/plain"},       {"png", "image/png"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"},     {"svg", "image/svg+xml"},    {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},       {"flac", "audio/flac"},      {"m4a", "audio/mp4"},
      {"aac", "audio/mp4"},       {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},
      {"mp4", "video/mp4"},       {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
      {"webm", "video/webm"},     {"pdf", "application/pdf"},
  }};
  for (const auto& t : kTypes)
    if (t.extension == extension) return std::string(t.type);
  switch (h.sense) {
    case Sense::Text:
      return "text/plain";
    case Sense::Image:
      return "image/*";
    case Sense::Audio:
      return "audio/*";
    case Sense::Video:
      return "video/*";
    default:
      return "application/octet-stream";
  }
}

std::string data_address(const std::string& type, const Bytes& bytes) {
  std::string out = "data:" + type + ";base64,";
  // Base64 turns 3 bytes into 4 characters, so the room is reserved once instead of growing a
  // large string step by step.
  out.reserve(out.size() + support::base64::encoded_length(bytes.size()));
  support::base64::encode_into(
      out, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size()));
  return out;
}

}  // namespace

// Prepares one candidate's side. Waits for the host, for local files and for transfers happen with
// no state lock held, and the session is checked again after each of them before anything is
// stored. `gathered` is used to find this machine's own copies, and `transfers` is added to, never
// reset, so one object can total both sides of a pair.
Result<Sided> evidence(Joining& joining, std::uint64_t session, Connection& connection,
                       const std::string& lease, const std::string& candidate,
                       gathering::Gathered& gathered, const Peers& peers, Transfers& transfers) {
  const Ask ask{Ask::Evidence{lease, candidate}};
  Reply reply = TRY(on_network(connection.ask(ask)));
  auto* sent = std::get_if<Reply::Evidence>(&reply.kind);
  if (!sent) {
    if (const auto* refused = std::get_if<Reply::Refused>(&reply.kind))
      return std::unexpected(NetworkError::refused(refused->because));
    return std::unexpected(NetworkError::unexpected("expected evidence, got " + shown(reply)));
  }
  // A side must carry the evidence of the candidate it names, or the judge would compare the wrong
  // things.
  if (sent->of != candidate)
    return std::unexpected(NetworkError::unexpected("asked for the evidence of " + candidate +
                                                    " and was sent " + sent->of + "'s"));
  {
    auto holdings = TRY(joining.holdings.lock());
    if (joining.session.load() != session) return std::unexpected(JoiningError::not_joined());
    // Keyed by content, so when both sides hold the same content the later description, with its
    // name, replaces the earlier one.
    for (const auto& h : sent->holdings) holdings->insert_or_assign(h.hash, h);
  }
  std::vector<comparators::serve::Holding> wanted;
  // Contents of the sense Files are described but not transferred here.
  for (const auto& h : sent->holdings)
    if (h.sense != Sense::Files) wanted.push_back(h);

  // This machine's own copies first, read with no lock held and kept only if unchanged.
  std::vector<std::pair<std::string, std::filesystem::path>> here;
  for (const auto& h : wanted)
    if (auto path = gathering::found_here(gathered, h.hash)) here.emplace_back(h.hash, *path);
  if (!here.empty()) {
    std::vector<std::pair<std::string, SharedBytes>> read;
    // A copy that cannot be read, fails the check or is above the limit of 190 MiB is left out of
    // `read`, and the content is then fetched like one not found here.
    for (const auto& [key, path] : here)
      if (auto bytes = gathering::read_verified_up_to(path, key, kLocalReadLimit))
        read.emplace_back(key, std::make_shared<const Bytes>(bytes->begin(), bytes->end()));
    auto held = TRY(joining.held.lock());
    if (joining.session.load() != session) return std::unexpected(JoiningError::not_joined());
    for (auto& [key, bytes] : read) held->insert(key, std::move(bytes));
  }
  // Taken after the local copies went in, so they count as already held and are not fetched.
  // order_of is used because it marks no use.
  Keys had;
  {
    auto held = TRY(joining.held.lock());
    for (const auto& h : wanted)
      if (held->order_of(h.hash)) had.insert(h.hash);
  }

  std::vector<network::join::Pulled> pulled;
  const network::join::Present present = [&had](const comparators::serve::Holding& h) {
    return had.contains(h.hash);
  };
  // One content a request, so a content the host will not send whole is skipped without losing the
  // others.
  for (const auto& h : wanted) {
    auto got = on_network(connection.fetch_preferring_peers(lease, {h}, present, peers));
    if (!got) {
      if (not_sent_whole(got.error())) continue;
      return std::unexpected(JoiningError(std::move(got.error())));
    }
    for (auto& p : *got) pulled.push_back(std::move(p));
  }

  // The kept keys come from `holdings`, not from this side alone: while the right side is prepared
  // they include the left side's contents, which the trim below must not drop.
  Keys keep;
  for (const auto& [key, h] : *TRY(joining.holdings.lock())) keep.insert(key);

  Sided out{candidate, std::move(sent->body), {}};
  auto held = TRY(joining.held.lock());
  if (joining.session.load() != session) return std::unexpected(JoiningError::not_joined());
  for (auto& p : pulled) {
    // A content that was not asked for is neither stored nor counted.
    const bool asked = std::any_of(wanted.begin(), wanted.end(),
                                   [&p](const auto& h) { return h.hash == p.hash; });
    if (!asked) continue;
    // The size is read before the bytes are moved into the cache. What came from peers is counted
    // in both totals, so from_peers is a part of fetched.
    transfers.fetched += p.bytes.size();
    if (p.from) transfers.from_peers += p.bytes.size();
    held->insert(std::move(p.hash), std::make_shared<const Bytes>(std::move(p.bytes)));
  }
  out.material.reserve(sent->holdings.size());
  for (const auto& h : sent->holdings) {
    const bool files = h.sense == Sense::Files;
    Material m{h.called, h.hash, h.sense, h.size, std::nullopt, false, files, runs(h)};
    // A content the host kept back is not in the cache, so its source stays empty. Contents of
    // exactly kDataAddressLimit bytes still go inline; larger ones get an address that names the
    // key.
    if (!files)
      if (const SharedBytes bytes = held->refresh(h.hash))
        m.source = bytes->size() > kDataAddressLimit ? held_address(h.hash)
                                                     : data_address(media_type(h), *bytes);
    m.already_held = had.contains(h.hash) ||
                     (files && gathering::found_here(gathered, h.hash).has_value());
    out.material.push_back(std::move(m));
  }
  // Trimmed last, once every source is made; a return before this point leaves the cache untrimmed
  // until a later call.
  held->trim(keep);
  return out;
}

std::string held_address(std::string_view key) {
  return std::string(config::kAppScheme) + "://localhost" + std::string(kHeldPath) +
         std::string(key);
}

// Needs the key in both places: `holdings` for the media type and `held` for the bytes. A key of
// an earlier pair answers none even while its bytes are still cached, because next_comparison
// clears `holdings`.
Result<std::optional<HeldPiece>> held_piece(Joining& joining, std::string_view key) {
  std::optional<comparators::serve::Holding> holding;
  {
    auto holdings = TRY(joining.holdings.lock());
    if (const auto it = holdings->find(std::string(key)); it != holdings->end())
      holding = it->second;
  }
  if (!holding || holding->sense == Sense::Files) return std::nullopt;
  SharedBytes bytes = TRY(joining.held.lock())->refresh(key);
  if (!bytes) return std::nullopt;
  return HeldPiece{std::move(bytes), media_type(*holding)};
}

// Stores `fresh` only while the session is the caller's own. `other` is the lease the caller has
// to deal with: `fresh` itself when it was not stored, otherwise the one it replaced, if there was
// one.
Result<LeaseHeld> hold_lease(Joining& joining, std::uint64_t session, comparators::Lease fresh) {
  auto lease = TRY(joining.lease.lock());
  if (joining.session.load() != session) return LeaseHeld{false, std::move(fresh)};
  return LeaseHeld{true, std::exchange(*lease, std::move(fresh))};
}

Result<Next> next_comparison(Joining& joining, gathering::Gathered& gathered, Presence& presence) {
  const std::uint64_t session = joining.session.load();
  const std::shared_ptr<Connection> connection = TRY(joining::connection(joining));
  // Taken out in one step under the lock, so of two overlapping calls only one gives this lease
  // back. The connection is fetched first, so a judge who is not joined leaves the lease
  // untouched.
  const std::optional<comparators::Lease> in_hand = std::exchange(*TRY(joining.lease.lock()), {});
  // Emptied before the new pair is asked for, so the old pair's contents lose their protection
  // from the trim.
  TRY(joining.holdings.lock())->clear();
  if (in_hand) give_back(*connection, in_hand->id);

  const Admission& admission = connection->admission();
  const Ask next{Ask::Next{connection->decision(), admission.judge.id, admission.granted}};
  Reply reply = TRY(on_network(connection->ask(next)));
  if (auto* wait = std::get_if<Reply::Wait>(&reply.kind)) {
    Next::Wait out{std::move(wait->because), std::nullopt};
    const Ask standing{Ask::Standing{connection->decision()}};
    // The standing is an extra: if this second question fails, the wait is still answered, with a
    // null standing.
    if (auto answered = on_network(connection->ask(standing)))
      if (const auto* s = std::get_if<Reply::Standing>(&answered->kind))
        out.standing = Standing{s->settled, s->unknown, s->conflicts, s->goal_met};
    return Next{std::move(out)};
  }
  auto* comparison = std::get_if<Reply::Comparison>(&reply.kind);
  if (!comparison) {
    if (const auto* refused = std::get_if<Reply::Refused>(&reply.kind))
      return std::unexpected(NetworkError::refused(refused->because));
    return std::unexpected(NetworkError::unexpected("expected a pair, got " + shown(reply)));
  }

  const comparators::Lease lease = std::move(comparison->lease);
  // With two overlapping calls, the first stores lease A, the second swaps in B and gets A back to
  // give up. If the host handed out the same lease twice the ids match and nothing is given up,
  // since that would lose the pair just stored.
  LeaseHeld held = TRY(hold_lease(joining, session, lease));
  if (!held.held) {
    // Goes over this call's own reference, which stays valid even if the state has let its
    // connection go.
    give_back(*connection, lease.id);
    return std::unexpected(JoiningError::not_joined());
  }
  // An overlapping call held its pair first: the last one stored keeps its pair.
  if (held.other && held.other->id != lease.id) give_back(*connection, held.other->id);

  Peers peers;
  if (const auto found = presence.found())
    for (const auto& machine : *found) peers.insert_or_assign(machine.id, machine.at);
  Transfers transfers;
  // The sides run one after the other, so a content they share is in the cache by the time the
  // right side looks and crosses the network once. An error in either leaves the lease stored, and
  // the next call gives it back.
  Sided left = TRY(
      evidence(joining, session, *connection, lease.id, lease.left, gathered, peers, transfers));
  Sided right = TRY(
      evidence(joining, session, *connection, lease.id, lease.right, gathered, peers, transfers));
  return Next{Next::Comparison{lease, std::move(left), std::move(right), transfers}};
}

void write(support::json::Writer& w, const Sided& sided) {
  w.begin_object().key("candidate").string(sided.candidate).key("body").value(sided.body);
  w.key("material").begin_array();
  for (const Material& m : sided.material) {
    w.begin_object().key("called").string(m.called).key("key").string(m.key);
    w.key("sense").value(comparators::to_value(m.sense)).key("size").number(m.size);
    w.key("source").optional(m.source).key("already_held").boolean(m.already_held);
    w.key("on_open").boolean(m.on_open).key("runs").boolean(m.runs).end_object();
  }
  w.end_array().end_object();
}

// The "state" member tells the reader which of the two sets of members follows. Only a comparison
// carries a lease, written as its id with the criterion, version and slice beside it.
void write(support::json::Writer& w, const Next& next) {
  w.begin_object();
  if (const auto* c = std::get_if<Next::Comparison>(&next.state)) {
    w.key("state").string("comparison").key("lease").string(c->lease.id);
    w.key("criterion").string(c->lease.criterion);
    w.key("criterion_version").number(c->lease.criterion_version).key("slice");
    comparators::write(w, c->lease.slice);
    w.key("left");
    write(w, c->left);
    w.key("right");
    write(w, c->right);
    w.key("fetched").number(c->transfers.fetched).key("from_peers").number(c->transfers.from_peers);
  } else {
    const auto& wait = std::get<Next::Wait>(next.state);
    w.key("state").string("wait").key("because").string(wait.because).key("standing");
    if (wait.standing) {
      const Standing& s = *wait.standing;
      w.begin_object().key("settled").number(s.settled).key("unknown").number(s.unknown);
      w.key("conflicts").number(s.conflicts).key("goal_met").boolean(s.goal_met).end_object();
    } else {
      w.null();
    }
  }
  w.end_object();
}

}  // namespace parimonde::desktop::joining

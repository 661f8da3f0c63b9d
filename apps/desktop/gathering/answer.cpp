/*
 * Sends a judge's ask to the function that answers it and keeps the ledgers of this host up to
 * date. A folder comes through in two rounds: its listing is recorded and answered with lengths to
 * hash or a wait, and its survey is recorded later and answered with totals. The answers share one
 * Gathered object, whose parts have locks of their own. This machine's own folders get their
 * second round here, set off for instance once a judge's listing has been recorded.
 */
#include "apps/desktop/gathering/answer.hpp"

#include <algorithm>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>

#include "apps/desktop/gathering/serving.hpp"
#include "ingest/scanning/manifest_survey.hpp"
#include "network/host/runtime.hpp"
#include "support/base64.hpp"

namespace parimonde::desktop::gathering {

namespace {

using ingest::manifest::Manifest;

Reply refusal(std::string_view because) { return Reply{Reply::Refused{std::string(because)}}; }

// The reply is built under the same lock as the recording, so it reflects the ledger with this
// listing in it.
Reply listing(Gathered& gathered, Ask::Listing ask, const std::optional<std::string>& asker) {
  if (auto refused = may_contribute(gathered, ask.decision, ask.manifest, asker)) return *refused;
  std::optional<Reply> reply;
  {
    auto gatherings = gathered.gatherings.lock();
    if (!gatherings) return unavailable();
    Gathering& ledger = ledger_of(**gatherings, ask.decision);
    const std::string machine = ask.manifest.machine.id;
    ledger.listed(std::move(ask.manifest));
    reply = hashing_or_wait(ledger, machine);
  }
  // Only once the answer is on its way: a long hash of this machine's own folders must not
  // hold up a listing that was already recorded.
  read_what_was_listed_later(gathered, ask.decision);
  return std::move(*reply);
}

Reply hashing(Gathered& gathered, const Ask::Hashing& ask, const std::optional<std::string>& asker) {
  if (!asker || *asker != ask.machine.id) return refusal(kNotTheirs);
  auto gatherings = gathered.gatherings.lock();
  if (!gatherings) return unavailable();
  return hashing_or_wait(ledger_of(**gatherings, ask.decision), ask.machine.id);
}

// Goes through may_contribute again: a folder counted at its listing passes freely, while one that
// was not listed takes up a new place.
Reply surveyed(Gathered& gathered, Ask::Surveyed ask, const std::optional<std::string>& asker) {
  if (auto refused = may_contribute(gathered, ask.decision, ask.manifest, asker)) return *refused;
  auto gatherings = gathered.gatherings.lock();
  if (!gatherings) return unavailable();
  return Reply{
      Reply::Gathered{ledger_of(**gatherings, ask.decision).surveyed(std::move(ask.manifest))}};
}

Reply who_has(Gathered& gathered, const Ask::WhoHas& ask) {
  auto gatherings = gathered.gatherings.lock();
  if (!gatherings) return unavailable();
  return Reply{
      Reply::Held{ask.hash, ledger_of(**gatherings, ask.decision).corpus().who_has(ask.hash)}};
}

// Whether this machine itself surveyed `here`'s file for the decision: a sighting under the
// id it registered the file with. Another machine's sighting of the same hash does not
// count, or a judge could survey a made-up entry carrying a hash it knows and then fetch
// whatever file of this machine has that content.
bool surveyed_here(Gathered& gathered, std::string_view decision, std::string_view hash,
                   const Here& here) {
  auto gatherings = gathered.gatherings.lock();
  if (!gatherings) return false;
  const auto ledger = (*gatherings)->find(decision);
  if (ledger == (*gatherings)->end()) return false;
  const auto& blobs = ledger->second.corpus().blobs;
  const auto blob = blobs.find(hash);
  if (blob == blobs.end()) return false;
  return std::ranges::any_of(blob->second.seen,
                             [&](const auto& seen) { return seen.machine.id == here.machine; });
}

// Not holding the file and not having surveyed it for this decision give the same refusal, so the
// reply does not tell the two apart. The place is taken after these checks and kept until the
// reply is built, since the bytes and their longer base64 text are in memory together.
Reply peer(Gathered& gathered, const Ask::Peer& ask) {
  const auto here = here_of(gathered, ask.hash);
  if (!here || !surveyed_here(gathered, ask.decision, ask.hash, *here)) return refusal(kNotHeld);
  // Counted with every other answer that holds a whole file in memory.
  const Places::Place place = gathered.whole_reads.take();
  const auto bytes = read_verified_up_to(here->path, ask.hash, kLargestPeerAnswer);
  if (!bytes) return refusal(kMovedOrChanged);
  return Reply{Reply::Blob{ask.hash, support::base64::encode(*bytes)}};
}

}  // namespace

std::size_t hashing_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 4 : n;
}

// kind refers into ask, so the five branches may consume what they match. An ask of another kind
// is moved out whole in the last branch, with nothing taken from it before.
std::variant<Reply, Ask> answer(Gathered& gathered, Ask ask,
                                const std::optional<std::string>& asker) {
  return std::visit(
      [&](auto& kind) -> std::variant<Reply, Ask> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Ask::Listing>)
          return listing(gathered, std::move(kind), asker);
        else if constexpr (std::is_same_v<K, Ask::Hashing>)
          return hashing(gathered, kind, asker);
        else if constexpr (std::is_same_v<K, Ask::Surveyed>)
          return surveyed(gathered, std::move(kind), asker);
        else if constexpr (std::is_same_v<K, Ask::WhoHas>)
          return who_has(gathered, kind);
        else if constexpr (std::is_same_v<K, Ask::Peer>)
          return peer(gathered, kind);
        else
          return std::move(ask);
      },
      ask.kind);
}

// Recording is part of the check: a new folder is inserted as it passes, and stays counted even if
// the caller then fails to record the manifest. Known folders are looked up before the count, so
// with 32 recorded one of them still passes while a 33rd is refused.
std::optional<Reply> may_contribute(Gathered& gathered, std::string_view decision,
                                    const Manifest& manifest,
                                    const std::optional<std::string>& asker) {
  if (!asker || *asker != manifest.machine.id) return refusal(kNotTheirs);
  auto contributed = gathered.contributed.lock();
  if (!contributed) return unavailable();
  Roots& roots = (**contributed)[std::string(decision)][manifest.machine.id];
  if (roots.contains(manifest.root)) return std::nullopt;
  if (roots.size() >= kFoldersPerMachine)
    return refusal("this host takes at most " + std::to_string(kFoldersPerMachine) +
                   " folders from one computer");
  roots.insert(manifest.root);
  return std::nullopt;
}

// The caller must keep the ledger locked throughout. Two awaited machines named A and B give
// "still hearing what A, B holds".
Reply hashing_or_wait(Gathering& ledger, std::string_view machine) {
  if (auto lengths = ledger.hashing_for(machine)) return Reply{Reply::Hashing{std::move(*lengths)}};
  std::string names;
  for (const Instance& awaited : ledger.awaiting()) {
    if (!names.empty()) names += ", ";
    names += awaited.name;
  }
  return Reply{Reply::Wait{"still hearing what " + names + " holds"}};
}

Reply unavailable() { return refusal(kCannotReadCorpus); }

// Takes the listings and the lengths together under both locks, then hashes with neither held.
// While the ledger still waits for a machine it returns with the listings left in place, for a
// later call to pick up. A folder whose survey throws has already been taken out, so a later call
// does not try it again.
void read_what_was_listed(Gathered& gathered, std::string_view decision) {
  std::map<std::filesystem::path, Manifest, network::gather::PathLess> mine;
  Gathering::Lengths lengths;
  {
    // The ledgers are locked before the own listings; code that needs both must keep this order,
    // or two threads can block each other.
    auto gatherings = gathered.gatherings.lock();
    if (!gatherings) return;
    auto own = gathered.own_listings.lock();
    if (!own) return;
    const auto listed = (*own)->find(decision);
    if (listed == (*own)->end() || listed->second.empty()) return;
    const std::string machine = listed->second.begin()->second.machine.id;
    auto told = ledger_of(**gatherings, decision).hashing_for(machine);
    if (!told) return;
    lengths = std::move(*told);
    // Emptied under the lock, so a second call running at the same time does not hash the same
    // folders.
    mine = std::exchange(listed->second, {});
  }
  const std::size_t threads = hashing_threads();
  for (const auto& [root, listing] : mine) {
    Manifest survey;
    try {
      survey = ingest::manifest::survey(listing, lengths, threads);
    } catch (...) {
      continue;  // that folder is left out of this pass
    }
    // Reads the entries, so it comes before the survey is moved into the ledger.
    now_serving(gathered, survey.machine.id, survey.entries);
    auto gatherings = gathered.gatherings.lock();
    if (!gatherings) continue;
    (void)ledger_of(**gatherings, decision).surveyed(std::move(survey));
  }
}

// decision is a view whose text may be gone by the time the job runs, hence the copy in the
// capture.
void read_what_was_listed_later(Gathered& gathered, std::string_view decision) {
  std::shared_ptr<Gathered> held = gathered.weak_from_this().lock();
  if (!held) return read_what_was_listed(gathered, decision);
  boost::asio::post(network::host::Runtime::get().blocking(),
                    [held = std::move(held), decision = std::string(decision)] {
                      read_what_was_listed(*held, decision);
                    });
}

}  // namespace parimonde::desktop::gathering

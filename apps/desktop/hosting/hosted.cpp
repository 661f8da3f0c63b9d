/*
 * Answers the asks of judges: reply checks corpus asks against what is on offer, lets the corpus
 * gathering take the ask, and dispatches what is left to a handler. join seats a judge and makes
 * sure its layer has a desk, next leases a pair from that desk and records it in the handed map,
 * and give_up, release_leases and a rejoin remove such records again. A handler that holds both
 * locks takes the store before the desks. Long work such as searching and ranking runs with the
 * locks let go where it can, so next has to check that its result still fits the store before
 * using it.
 */
#include "apps/desktop/hosting/hosted.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "apps/desktop/composing/layered.hpp"
#include "apps/desktop/gathering/answer.hpp"
#include "apps/desktop/hosting/kept.hpp"
#include "apps/desktop/hosting/reading.hpp"
#include "comparators/compose.hpp"
#include "kernel/ranking.hpp"
#include "network/host/same.hpp"
#include "store/annotations.hpp"
#include "store/candidates.hpp"
#include "store/changes.hpp"
#include "store/decisions.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::hosting {

namespace {

using comparators::Desk;
using comparators::compose::name_of;

// The decision a corpus survey ask names; none for every other kind.
std::optional<std::string_view> survey_of(const Ask& ask) {
  // A new kind of corpus ask that names a decision must be added to this list, or reply will not
  // refuse it when its decision is not on offer.
  return std::visit(
      [](const auto& kind) -> std::optional<std::string_view> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Ask::Listing> || std::is_same_v<K, Ask::Hashing> ||
                      std::is_same_v<K, Ask::Surveyed> || std::is_same_v<K, Ask::WhoHas> ||
                      std::is_same_v<K, Ask::Peer>)
          return kind.decision;
        else
          return std::nullopt;
      },
      ask.kind);
}

// "L-" and the 32 hexadecimal digits of a fresh random UUID.
support::Result<std::string, support::RandomError> handed_id() {
  std::string uuid = TRY(support::uuid_v4());
  std::erase(uuid, '-');
  return "L-" + uuid;
}

// The handed lease taken back at its desk; a desk or lease already gone is passed over.
void release_at_desk(Desks& desks, const Handed& handed) {
  const auto desk = desks.desks.find({handed.decision, handed.layer});
  // The desk knows the lease only by the id it gave itself, so desk_lease is passed here and not
  // the handed id.
  if (desk != desks.desks.end()) (void)desk->second.release(handed.desk_lease);
}

bool goal_reached(const kernel::RankingStatus& status) {
  using Kind = kernel::RankingStatus::Kind;
  return status.kind == Kind::TOTAL_ORDER || status.kind == Kind::TOP_K_RESOLVED ||
         status.kind == Kind::BEST_ONLY_RESOLVED;
}

comparators::serve::AnnotationClaim claim_of(const store::model::Annotation& note) {
  comparators::serve::AnnotationClaim claim{note.id, note.author, note.note, nullptr, std::nullopt};
  // A locus that does not parse leaves the claim's initial null in place, so one bad note does not
  // fail the whole list.
  if (auto locus = support::json::parse(store::model::json_text(note.locus)))
    claim.locus = locus->root();
  if (const auto* pair = std::get_if<store::model::ComparisonSubject>(&note.subject.value))
    claim.criterion_version = pair->criterion_version;
  return claim;
}

}  // namespace

// The lease's decision is compared with the `decision` argument, not with asker->decision, so a
// caller that means the asker's own decision must pass it, as held does. Without an asker the
// answer is false.
bool holds(const Handed& handed, const std::optional<Asker>& asker, std::string_view decision) {
  return asker && network::host::same(handed.lease.judge, asker->judge) &&
         handed.decision == decision;
}

// The caller must already hold the desks lock, since this works on the bare Desks.
std::size_t take_back(Desks& desks, std::string_view judge, std::string_view decision) {
  const std::optional<Asker> holder = Asker{std::string(judge), std::string(decision)};
  std::size_t taken = 0;
  for (auto it = desks.handed.begin(); it != desks.handed.end();) {
    if (!holds(it->second, holder, decision)) {
      ++it;
      continue;
    }
    // The desk is told first because the call reads the record that the next line destroys. erase
    // answers the following iterator, so only the skipping branch above advances by itself.
    release_at_desk(desks, it->second);
    it = desks.handed.erase(it);
    ++taken;
  }
  return taken;
}

Hosted::Hosted(std::shared_ptr<GuardedStore> store, std::shared_ptr<gathering::Gathered> gathered,
               Cut cut)
    : store_(std::move(store)), gathered_(std::move(gathered)), cut_(std::move(cut)) {}

// Gives a poisoned store lock the name "store", so that a refusal or error can say which lock
// broke.
Locked<Hosted::Store> Hosted::lock_store() {
  auto lock = store_->lock();
  if (!lock) return std::unexpected(PoisonedLock{"store"});
  return std::move(*lock);
}

// Both locks are held while the candidates are counted, so the names and the counts belong to the
// same moment within this process.
std::vector<network::Offer> Hosted::offered() {
  std::vector<network::Offer> out;
  auto store = lock_store();
  if (!store) return out;
  auto desks = this->desks.lock();
  if (!desks) return out;
  store::Candidates candidates(**store);
  for (const auto& [decision, name] : (*desks)->offered) {
    const auto active = candidates.active_candidate_ids(decision);
    out.push_back(network::Offer{decision, name, active ? active->size() : 0});
  }
  return out;
}

// Keeps a poisoned lock, which is an error, apart from a decision that is not on offer, which is
// an empty optional. question folds both into none; reply and standing pass the error on.
Locked<std::optional<network::host::Question>> Hosted::asked(std::string_view decision) {
  auto store = TRY(lock_store());
  auto desks = TRY(this->desks.lock());
  const auto offer = desks->offered.find(decision);
  if (offer == desks->offered.end()) return std::nullopt;
  return asking(*store, decision, offer->second);
}

std::optional<network::host::Question> Hosted::question(std::string_view decision) {
  return asked(decision).value_or(std::nullopt);
}

std::vector<std::pair<std::string, network::pairing::PeerSecret>> Hosted::joined_secrets() {
  return gathered_->peer_secrets.copy();
}

Reply Hosted::answer(Ask ask, std::optional<Asker> asker) {
  auto answered = reply(std::move(ask), asker);
  if (!answered) return refused(broken(answered.error()));
  return std::move(*answered);
}

Locked<Reply> Hosted::reply(Ask ask, const std::optional<Asker>& asker) {
  std::optional<std::string> machine;
  // The desks lock is confined to this block because handlers called further down take it again
  // themselves.
  if (asker) {
    auto desks = TRY(this->desks.lock());
    // A decision no longer shared takes no more of the judge's corpus asks either; a
    // peer's ask (no asker) reaches the gathering whatever is on offer.
    if (const auto survey = survey_of(ask); survey && !desks->offered.contains(*survey))
      return refused(kNoLongerOffering);
    // The machine is the one recorded at the judge's seat when it joined, not anything in this
    // ask; it stays empty for a judge that named none.
    if (const auto seats = desks->judges.find(asker->decision); seats != desks->judges.end())
      if (const auto seat = seats->second.find(asker->judge);
          seat != seats->second.end() && seat->second.machine)
        machine = seat->second.machine->id;
  }

  // The gathering either answers or hands the ask back inside the variant. `ask` has been moved
  // from by then, so only `left` may be used below.
  auto taken = gathering::answer(*gathered_, std::move(ask), machine);
  if (auto* answered = std::get_if<Reply>(&taken)) return std::move(*answered);
  Ask& left = std::get<Ask>(taken);
  return std::visit(
      [&](auto& kind) -> Locked<Reply> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Ask::Join>) {
          return join(std::move(kind), asker);
        } else if constexpr (std::is_same_v<K, Ask::TheQuestion>) {
          const auto question = TRY(asked(kind.decision));
          if (!question) return refused(kNotOffering);
          return Reply{Reply::Question{question->criterion, question->version}};
        } else if constexpr (std::is_same_v<K, Ask::Next>) {
          return next(kind);
        } else if constexpr (std::is_same_v<K, Ask::Evidence>) {
          return evidence(kind, asker);
        } else if constexpr (std::is_same_v<K, Ask::Blob>) {
          return blob(kind, asker);
        } else if constexpr (std::is_same_v<K, Ask::Pieces>) {
          return pieces(kind, asker);
        } else if constexpr (std::is_same_v<K, Ask::Piece>) {
          return piece(kind, asker);
        } else if constexpr (std::is_same_v<K, Ask::Judge>) {
          return judge(kind, asker);
        } else if constexpr (std::is_same_v<K, Ask::GiveUp>) {
          return give_up(kind, asker);
        } else if constexpr (std::is_same_v<K, Ask::Standing>) {
          return standing(kind);
        } else if constexpr (std::is_same_v<K, Ask::Annotations>) {
          return annotations(kind);
        } else {
          // Kinds that the gathering handed back and no branch above names end here, so a new kind
          // without a branch is refused at run time instead of failing to compile.
          return refused(kNoSurvey);
        }
      },
      left.kind);
}

// No seat or desk is written until the refusals are past, so a refused join leaves the judge's
// earlier seat as it was.
Locked<Reply> Hosted::join(Ask::Join ask, const std::optional<Asker>& asker) {
  const std::string layer = name_of(ask.judge.senses);
  {
    auto desks = TRY(this->desks.lock());
    if (!desks->offered.contains(ask.decision)) return refused(kNotOffering);
    // An empty own_machine_ means none has been set, and then the comparison is skipped.
    if (ask.instance && !own_machine_.empty() && ask.instance->id == own_machine_)
      return refused(kNotThisMachine);
    auto& seats = desks->judges[ask.decision];
    // With 256 judges seated a 257th id is turned away, while any of the 256 may still join again
    // and replace its seat.
    if (seats.size() >= kJudgesPerDecision && !seats.contains(ask.judge.id))
      return refused(kNotOffering);
    seats.insert_or_assign(ask.judge.id, Seat{ask.judge, ask.instance});
    // A rejoin is recognised by the asker's admission, not by the id in the ask alone. Only then
    // are the earlier leases taken back; a join with a known id but no matching asker registers
    // the judge and leaves them be.
    const bool rejoin = asker && asker->judge == ask.judge.id && asker->decision == ask.decision;
    Desk& desk = desks->desks[{ask.decision, layer}];
    if (rejoin) {
      (void)desk.register_afresh(ask.judge);
      take_back(*desks, asker->judge, asker->decision);
    } else {
      desk.register_judge(ask.judge);
    }
  }
  if (ask.instance) gathering::expect(*gathered_, ask.decision, *ask.instance);
  return Reply{Reply::Recorded{false}};
}

// Works in rounds. Under the locks a round either ends the call or sets up one piece of work,
// which runs unlocked and is brought into the next round: `reading` is a history to build,
// `search` a search to run and `found` its outcome. Once kSearchesUnlocked rounds have passed,
// neither is set up any more and the lease is taken under the locks, so the loop ends however
// often others write.
Locked<Reply> Hosted::next(const Ask::Next& ask) {
  const std::string layer = name_of(ask.slice);
  // Drawn before any lock is taken, but a failure is reported only where the id is needed, so the
  // refusals that come earlier keep their place.
  auto id = handed_id();
  // The kernel's search runs with both locks let go, over a graph nobody changes while it is
  // held; the lease is taken under them only if the store's mark still says that graph, so a
  // write landing meanwhile means searching again, at last under the locks.
  std::optional<comparators::Search> search;
  std::optional<comparators::Searched> found;
  std::optional<ToKeep> reading;  // the decision, when it is not kept
  bool unreadable = false;         // its events do not read: reading it again will not help
  for (int searches = 0;; ++searches) {
    std::optional<ToKeep> read = std::exchange(reading, std::nullopt);  // freed after the lock
    {
      auto store = TRY(lock_store());
      // Let go of under the lock: a kept graph grows in place once nobody else holds it.
      auto searched = std::exchange(found, std::nullopt);
      const auto asked = std::exchange(search, std::nullopt);
      if (read) keep(*store, *read);
      // A decision not kept has its graphs built with the locks let go, as a search runs.
      if (searches < comparators::kSearchesUnlocked && !unreadable)
        reading = read_to_keep(*store, ask.decision, layer);
      if (!reading) {
        const auto before = store::Changes(*store).mark();
        const auto graph = kept_layer_graph(*store, ask.decision, layer);
        const auto goal = store::Decisions(*store).decision_goal(ask.decision);
        if (!graph || !goal) return refused(kCannotRead);
        // Nothing written in between: every graph read at this mark is this one.
        const auto after = store::Changes(*store).mark();
        // If the marks differ or cannot be read, the stamp stays empty. That rules out an unlocked
        // search and sends the lease through the hand_out overload that takes no stamp and no
        // finished search.
        std::optional<comparators::Stamp> stamp;
        if (before && after && *before == *after)
          stamp = {before->rows_changed, before->data_version};

        auto desks = TRY(this->desks.lock());
        const auto offer = desks->offered.find(ask.decision);
        if (offer == desks->offered.end()) return refused(kNoLongerOffering);
        const auto desk = desks->desks.find({ask.decision, layer});
        // The rest is read, and checked in its order, only when the lease is taken.
        if (stamp && desk != desks->desks.end() && searches < comparators::kSearchesUnlocked &&
            !(searched && searched->asked.stamp == *stamp))
          search = desk->second.search_for(*graph, *stamp, *goal, ask.judge, ask.slice);
        if (!search) {
          const auto question = asking(*store, ask.decision, offer->second);
          if (!question) return refused(kCannotRead);
          if (desk == desks->desks.end()) return refused(kJoinFirst);
          if (!id) return refused(id.error().message);
          auto lease =
              stamp ? desk->second.hand_out(*graph, *stamp, *goal, ask.judge, question->criterion,
                                            question->version, ask.slice, std::move(searched))
                    : desk->second.hand_out(**graph, *goal, ask.judge, question->criterion,
                                            question->version, ask.slice);
          // Having no pair to give is not a refusal: the judge is told to wait, nothing is
          // recorded and the id drawn above is dropped.
          if (!lease) return Reply{Reply::Wait{std::string(kNothingInformative)}};
          // Braced initialisers run left to right, so the desk's own id is copied out before the
          // lease is moved. The next line then puts the handed id in its place, the one the judge
          // will answer under.
          Handed handed{ask.decision, layer, lease->id, std::move(*lease), {}};
          handed.lease.id = *id;
          // Copied now because the record moves into the map next. That happens before the locks
          // are let go, so the judge cannot name a lease that has no record yet.
          Lease sent = handed.lease;
          desks->handed.insert_or_assign(std::move(*id), std::move(handed));
          return Reply{Reply::Comparison{std::move(sent)}};
        }
      }
    }
    // Exactly one of `reading` and `search` is set here, since the locked block returns in every
    // other case; that is why `search` needs no check. A failed build sets `unreadable`, and the
    // next round goes straight to the kept graph instead of preparing the same reading again.
    if (reading)
      unreadable = !reading->build();
    else
      found = search->run();
  }
}

Locked<Reply> Hosted::give_up(const Ask::GiveUp& ask, const std::optional<Asker>& asker) {
  auto desks = TRY(this->desks.lock());
  const auto it = desks->handed.find(ask.lease);
  // An unknown lease and one held by another judge get the same refusal, so the answer does not
  // tell them apart.
  if (it == desks->handed.end() || !holds(it->second, asker, ask.decision))
    return refused(kNoSuchLease);
  release_at_desk(*desks, it->second);
  desks->handed.erase(it);
  return Reply{Reply::Recorded{false}};
}

Locked<Reply> Hosted::standing(const Ask::Standing& ask) {
  // asked has let both locks go by the time it returns, so the store can be locked again below.
  if (!TRY(asked(ask.decision))) return refused(kNoLongerOffering);
  std::optional<composing::Gathered> read;
  {
    auto store = TRY(lock_store());
    auto gathered = composing::gather(*store, ask.decision);
    if (!gathered) return refused(kCannotRead);
    read = std::move(*gathered);
  }
  // Built and ranked with the lock let go.
  const auto layers = comparators::compose::layer_graphs(read->active, read->events, read->retired);
  if (!layers) return refused(kCannotRead);
  Reply::Standing out;
  // With no layers the goal is not met. Otherwise this starts true, and the first unfinished layer
  // turns it false for good; later layers are then no longer ranked, but their counts are still
  // added.
  out.goal_met = !layers->empty();
  for (const auto& [name, layer] : *layers) {
    const kernel::GraphStats stats = layer.graph.stats();
    // The counts are sums over layers: 3 unresolved pairs in one and 4 in another give 7, even if
    // some of them are the same pair.
    out.settled += stats.direct_relations;
    out.unknown += stats.unresolved_pairs;
    out.conflicts += stats.conflicted_pairs;
    out.goal_met =
        out.goal_met && goal_reached(kernel::ranking::rank(layer.graph, read->goal).status);
  }
  return Reply{std::move(out)};
}

Locked<Reply> Hosted::annotations(const Ask::Annotations& ask) {
  if (!TRY(asked(ask.decision))) return refused(kNoLongerOffering);
  auto store = TRY(lock_store());
  // Exactly one form is accepted, a candidate alone or both sides of a pair. A candidate together
  // with `left` makes both flags false and is refused, which is what allows the optionals to be
  // dereferenced below.
  const bool of_candidate = ask.candidate && !ask.left && !ask.right;
  const bool of_pair = !ask.candidate && ask.left && ask.right;
  if (!of_candidate && !of_pair) return refused(kHalfAPair);
  store::Annotations notes(*store);
  const auto read = of_candidate ? notes.annotations_for_candidate(ask.decision, *ask.candidate)
                                 : notes.annotations_for_pair(ask.decision, *ask.left, *ask.right);
  if (!read) return refused(kCannotRead);
  Reply::Annotations out{of_candidate ? *ask.candidate : *ask.left + " against " + *ask.right, {}};
  out.items.reserve(read->size());
  for (const auto& note : *read) out.items.push_back(claim_of(note));
  return Reply{std::move(out)};
}

Locked<void> Hosted::offer(std::string_view decision, std::string_view name) {
  // Collected under the desks lock and used after it, so the gathering is never called with the
  // desks held.
  std::vector<ingest::manifest::Instance> machines;
  {
    auto desks = TRY(this->desks.lock());
    desks->offered.insert_or_assign(std::string(decision), std::string(name));
    if (const auto seats = desks->judges.find(decision); seats != desks->judges.end()) {
      for (const auto& [id, seat] : seats->second) {
        // The desk is created if the layer has none yet, so a known judge can ask for a pair
        // without joining again.
        desks->desks[{std::string(decision), name_of(seat.judge.senses)}].register_judge(seat.judge);
        if (seat.machine) machines.push_back(*seat.machine);
      }
    }
  }
  for (const auto& machine : machines) {
    bool gone_without = false;
    // If this lock is broken, gone_without stays false and the machine is expected. The lock ends
    // with this if, before expect is called on the same Gathered.
    if (auto forgotten = gathered_->forgotten.lock()) {
      const auto set = (*forgotten)->find(decision);
      gone_without = set != (*forgotten)->end() && set->second.contains(machine.id);
    }
    if (!gone_without) gathering::expect(*gathered_, decision, machine);
  }
  return {};
}

Locked<std::size_t> Hosted::release_leases(std::string_view judge, std::string_view decision) {
  auto desks = TRY(this->desks.lock());
  return take_back(*desks, judge, decision);
}

Locked<std::optional<Lease>> Hosted::held(std::string_view lease,
                                          const std::optional<Asker>& asker) {
  auto desks = TRY(this->desks.lock());
  const auto it = desks->handed.find(lease);
  // The test for a missing asker must stay ahead of holds, because the last argument dereferences
  // it.
  if (it == desks->handed.end() || !asker || !holds(it->second, asker, asker->decision))
    return std::nullopt;
  return it->second.lease;
}

}  // namespace parimonde::desktop::hosting

#include "store/answers.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kernel/id_table.hpp"
#include "store/candidates.hpp"
#include "store/event_arena.hpp"
#include "store/event_rows.hpp"
#include "store/model/judgement_provenance.hpp"
#include "store/model/verdicts.hpp"
#include "store/query.hpp"
#include "store/row_watch.hpp"
#include "store/stretches.hpp"
#include "support/side_by_side.hpp"
#include "support/text_hash.hpp"

namespace parimonde::store {

namespace {

// A live answer given on an inferred pair, until the walk is over and they can be taken
// in order of creation.
struct CrossCheck {
  std::int64_t created_at = 0;
  std::string id;
  kernel::CandidateId left;
  kernel::CandidateId right;
  kernel::Outcome answer = kernel::Outcome::skip();
  std::string expectation;
};

Result<CrossCheckSummary> crosscheck_summary(std::vector<CrossCheck>& checks) {
  std::sort(checks.begin(), checks.end(), [](const CrossCheck& a, const CrossCheck& b) {
    return std::tie(a.created_at, a.id) < std::tie(b.created_at, b.id);
  });
  CrossCheckSummary summary;
  for (const CrossCheck& c : checks) {
    const kernel::Outcome expected = TRY(kernel::Outcome::parse(c.expectation));
    count_crosscheck(summary, c.left, c.right, c.answer, expected);
  }
  return summary;
}

using support::TextHash;

// One stored answer as the view reads it, kept between views; its texts are in the
// decision's arena.
struct Remembered {
  kernel::BorrowedEvent event;
  std::int64_t seq = 0;
  std::int64_t created_at = 0;
  std::optional<std::string_view> expectation;
  std::optional<kernel::CandidateId> side_a;  // what its judgement provenance names
  // Its retirement row: none, filed under its decision (undone or for another reason), or
  // under another decision (it then leaves only the tallies).
  enum class Retirement : std::uint8_t { None, Here, HereUndone, Elsewhere };
  Retirement retirement = Retirement::None;
};

Remembered::Retirement retirement_of(std::optional<std::string_view> filed_in,
                                     std::string_view reason, std::string_view decision) {
  if (!filed_in) return Remembered::Retirement::None;
  if (*filed_in != decision) return Remembered::Retirement::Elsewhere;
  // A reason that does not read still withdraws the event; it only cannot be undone.
  return model::from_token<model::RetirementReason>(reason) == model::RetirementReason::Undone
             ? Remembered::Retirement::HereUndone
             : Remembered::Retirement::Here;
}

// Unreadable provenance names no one: this is a tally, not a check.
std::optional<kernel::CandidateId> side_a_of(std::optional<std::string_view> payload) {
  if (!payload) return std::nullopt;
  auto provenance = model::parse_judgement_provenance(*payload);
  if (!provenance) return std::nullopt;
  return std::move(provenance->position_a);
}

// Provenance texts parsed a share at a time, shared out among threads past a thousand.
constexpr std::size_t kPayloadShare = 128;

// Growing a graph by one answer costs about a sixth of building it.
constexpr std::size_t kMostGrowths = 4;

// What the graph's filter says of a kept answer.
enum class Filtered : std::uint8_t { Live, Retired, Undone };

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  if (to.empty())
    to.swap(from);
  else
    to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

}  // namespace

// The answers one walk kept for the graph, and the graph of them, grown outside the store's
// lock. Under the lock a reading hands over what it kept since the last one and wants the
// graph of all handed over so far. The graph and the answers it grows from belong to the
// one taking that grows it (`busy_`); the mutex is held for moments only, so a reading
// handing over meanwhile leaves its answers in `arrived_`. A growth stops at every count
// still wanted on its way and keeps the graph there, so each reading gets exactly what it
// walked, however the takings are ordered.
class GraphSlot {
 public:
  // `texts` holds what the answers handed over borrow.
  GraphSlot(Candidates::SharedIds candidates, std::shared_ptr<const void> texts)
      : candidates_(std::move(candidates)), texts_(std::move(texts)) {}

  // The count is wanted until it is given back.
  // `places`: where each answer's candidates stand among the candidates.
  std::size_t hand_over(std::vector<kernel::BorrowedEvent>& kept, std::vector<Filtered>& filtered,
                        std::vector<kernel::IndexPair>& places) {
    std::lock_guard lock(mutex_);
    handed_ += kept.size();
    append(arrived_, kept);
    append(arrived_filtered_, filtered);
    append(arrived_places_, places);
    wanted_.insert(handed_);
    return handed_;
  }

  void give_back(std::size_t count) {
    std::lock_guard lock(mutex_);
    wanted_.erase(wanted_.find(count));
    if (!wanted_.contains(count)) ready_.erase(count);
  }

  // The graph of the first `count` answers handed over, for a reading that wants it.
  Result<std::shared_ptr<const kernel::PreferenceGraph>> graph(std::size_t count) {
    std::vector<kernel::BorrowedEvent> arrived;
    std::vector<Filtered> filtered;
    std::vector<kernel::IndexPair> places;
    std::vector<std::size_t> stops;
    {
      std::unique_lock lock(mutex_);
      free_.wait(lock, [&] { return !busy_; });
      if (const auto r = ready_.find(count); r != ready_.end()) return r->second;
      if (graph_ && grown_ == count) return graph_->shared();
      busy_ = true;
      arrived.swap(arrived_);
      filtered.swap(arrived_filtered_);
      places.swap(arrived_places_);
      for (auto w = wanted_.upper_bound(graph_ ? grown_ : 0); w != wanted_.end() && *w < count;
           w = wanted_.upper_bound(*w))
        stops.push_back(*w);
    }
    // Free again however the growth ends, a throw included.
    struct Freed {
      GraphSlot& slot;
      ~Freed() {
        std::lock_guard lock(slot.mutex_);
        slot.busy_ = false;
        slot.free_.notify_all();
      }
    } freed{*this};
    take_in(arrived, filtered, places);
    return grow(stops, count);
  }

 private:
  // While busy.
  void take_in(std::vector<kernel::BorrowedEvent>& arrived, const std::vector<Filtered>& filtered,
               std::vector<kernel::IndexPair>& places) {
    for (std::size_t k = 0; k < arrived.size(); ++k) {
      if (filtered[k] == Filtered::Live) continue;
      const kernel::EventId id(arrived[k].id);
      if (filtered[k] == Filtered::Undone) retired_.undone.insert(id);
      retired_.retired.insert(id);
    }
    append(log_, arrived);
    append(places_, places);
  }

  // While busy: through every stop (each above what is grown, below `count`) to `count`.
  Result<std::shared_ptr<const kernel::PreferenceGraph>> grow(const std::vector<std::size_t>& stops,
                                                              std::size_t count) {
    // A count gone past that no reading kept.
    if (graph_ && count < grown_)
      return TRY(kernel::GrowingGraph::build_placed(*candidates_, std::span(log_).first(count),
                                                    std::span(places_).first(count), retired_))
          .shared();
    for (const std::size_t stop : stops) {
      TRY(advance(stop));
      std::lock_guard lock(mutex_);
      if (wanted_.contains(stop)) ready_.emplace(stop, graph_->shared());
    }
    TRY(advance(count));
    return graph_->shared();
  }

  Result<void> advance(std::size_t to) {
    if (graph_ && to - grown_ <= kMostGrowths) {
      for (; grown_ < to; ++grown_) {
        if (auto added = graph_->add(log_[grown_], retired_); !added) {
          graph_.reset();  // the next taking builds it, and fails, again
          return std::unexpected(StoreError(std::move(added.error())));
        }
      }
      return {};
    }
    graph_.reset();
    graph_.emplace(TRY(kernel::GrowingGraph::build_placed(*candidates_, std::span(log_).first(to),
                                                          std::span(places_).first(to), retired_)));
    grown_ = to;
    return {};
  }

  const Candidates::SharedIds candidates_;
  const std::shared_ptr<const void> texts_;

  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
  std::size_t handed_ = 0;
  std::vector<kernel::BorrowedEvent> arrived_;
  std::vector<Filtered> arrived_filtered_;
  std::vector<kernel::IndexPair> arrived_places_;
  std::multiset<std::size_t> wanted_;
  std::map<std::size_t, std::shared_ptr<const kernel::PreferenceGraph>> ready_;

  // The grower's while busy.
  std::vector<kernel::BorrowedEvent> log_;
  std::vector<kernel::IndexPair> places_;  // of each of `log_`
  kernel::Retired retired_;
  std::optional<kernel::GrowingGraph> graph_;  // of the first `grown_` of `log_`
  std::size_t grown_ = 0;
};

PendingGraph::PendingGraph(std::shared_ptr<GraphSlot> slot, std::size_t count)
    : slot_(std::move(slot)), count_(count) {}

PendingGraph::PendingGraph(PendingGraph&& other) noexcept
    : slot_(std::move(other.slot_)), count_(other.count_) {}

PendingGraph& PendingGraph::operator=(PendingGraph&& other) noexcept {
  if (this != &other) {
    if (slot_) slot_->give_back(count_);
    slot_ = std::move(other.slot_);
    count_ = other.count_;
  }
  return *this;
}

PendingGraph::~PendingGraph() {
  if (slot_) slot_->give_back(count_);
}

Result<std::shared_ptr<const kernel::PreferenceGraph>> PendingGraph::take() && {
  const std::shared_ptr<GraphSlot> slot = std::move(slot_);
  auto graph = slot->graph(count_);
  slot->give_back(count_);
  return graph;
}

namespace {

// What has been read of one decision's answers: every row up to `last_seq`, in recording
// order. Rows of preference_events are never rewritten while their decision exists, so
// only their retirements and a provenance written later can change under them.
//
// What the last reading worked out from the first `walked` answers, for the active
// candidates it was given: a reading after new answers alone walks only those. Anything
// else that changes (a retirement, a provenance, the active candidates) starts it again.
struct Walk {
  std::size_t walked = 0;
  Candidates::SharedIds active;
  std::unique_ptr<const kernel::IdTable> table;  // of `active`, once an answer is walked
  std::shared_ptr<GraphSlot> graph;  // of the answers kept, naming active candidates only
  std::vector<CrossCheck> checks;
  Counterbalancing counterbalancing;
};

// A decision's answers in recording order, with the texts they borrow; shared with the
// graphs that may outlive this memory, whose answers point into the texts.
struct Kept {
  std::vector<Remembered> answers;
  std::deque<EventArena> texts;  // the first, and one for each stretch read beside it
};

struct Decision {
  std::int64_t last_seq = 0;
  std::shared_ptr<Kept> kept = std::make_shared<Kept>();
  std::optional<StoreError> unreadable;  // the first row whose event does not read
  std::uint64_t retirements_seen = 0;
  Walk walk;

  std::vector<Remembered>& answers() { return kept->answers; }
  // The kept answer recorded as `seq`, if it read.
  Remembered* at_seq(std::int64_t seq) {
    std::vector<Remembered>& all = answers();
    const auto found = std::lower_bound(
        all.begin(), all.end(), seq, [](const Remembered& r, std::int64_t s) { return r.seq < s; });
    return found != all.end() && found->seq == seq ? &*found : nullptr;
  }
};

// The memory a connection keeps of the answers it read, so that a view after one answer
// reads that answer and what it touched instead of the whole history. It is kept exact by
// watching every row the connection writes (store/row_watch.hpp): a new event is found
// by its seq, a write to retired_events has the decision's retirements read again, a new
// provenance row is read by its rowid, and anything else (a deleted event or decision, a
// rolled-back transaction, a commit by another connection) forgets everything, so the next
// view reads the file afresh. What is read inside a transaction may be its own uncommitted
// rows; a rollback forgets them with the rest.
class Memory : public ConnectionMemory {
 public:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // The decision's answers, brought up to date with the file.
  Result<Decision*> current(sqlite::Connection& conn, std::string_view decision) {
    if (TRY(must_forget(conn))) {
      decisions_.clear();
      provenance_rows_.clear();
    }
    auto it = decisions_.find(decision);
    if (it == decisions_.end())
      it = decisions_.emplace(std::string(decision), std::make_unique<Decision>()).first;
    Decision& d = *it->second;
    // On any failure the decision is read afresh next time.
    auto ok = bring_up_to_date(conn, decision, d);
    if (!ok) {
      decisions_.erase(it);
      return std::unexpected(std::move(ok.error()));
    }
    return &d;
  }

 private:
  // Past this many provenance rows written since the last view, reading the file afresh is
  // cheaper than reading them one by one.
  static constexpr std::size_t kMostProvenanceRows = 4096;

  void after_row(std::string_view table, Op op, std::int64_t rowid) override {
    if (decisions_.empty() || forget_) return;  // nothing to keep exact
    if (table == "retired_events") {
      ++retirements_;
    } else if (table == "judgement_provenance") {
      if (op != Op::Insert || provenance_rows_.size() >= kMostProvenanceRows)
        forget_ = true;
      else
        provenance_rows_.push_back(rowid);
    } else if (table == "preference_events") {
      if (op != Op::Insert) forget_ = true;
    } else if (table == "decisions") {
      if (op == Op::Delete) forget_ = true;
    }
  }

  Result<void> bring_up_to_date(sqlite::Connection& conn, std::string_view decision, Decision& d) {
    // Provenance written for answers already read (for new ones the walk below reads it).
    if (!provenance_rows_.empty()) {
      for (const std::int64_t row : provenance_rows_) {
        auto stmt = TRY(
            query::bound(conn,
                         "SELECT e.decision_id, e.seq, p.payload_json FROM judgement_provenance p "
                         "JOIN preference_events e ON e.id = p.event_id WHERE p.rowid = ?1",
                         row));
        if (!TRY(stmt.step())) continue;  // rolled back, or gone with its event
        const auto owner = decisions_.find(TRY(stmt.text_view(0)));
        if (owner == decisions_.end()) continue;
        if (Remembered* r = owner->second->at_seq(TRY(stmt.int64(1)))) {
          r->side_a = side_a_of(TRY(stmt.text_view(2)));
          owner->second->walk = {};
        }
      }
      provenance_rows_.clear();
    }
    if (d.retirements_seen != retirements_ && d.last_seq > 0) {
      d.walk = {};
      for (Remembered& r : d.answers()) r.retirement = Remembered::Retirement::None;
      TRY(read_retirements(conn, decision, d, 0, d.answers().size()));
    }
    d.retirements_seen = retirements_;
    return read_new_rows(conn, decision, d);
  }

  // The rows of `part` (a table keyed by event_id) for the decision's events recorded after
  // `after`, of which there are about `events`, in recording order: each(seq, row) with the
  // row's `columns` from column 1. A part of fewer rows than that is walked from its own
  // rows, and otherwise each event seeks its own; an empty part is not read.
  template <class Each>
  static Result<void> read_part(sqlite::Connection& conn, std::string_view decision,
                                std::int64_t after, std::size_t events, std::string_view part,
                                std::string_view columns, Each&& each) {
    // Rowids are distinct and above 0, so the last bounds the count; whichever way is
    // taken, the rows are the same.
    auto last = TRY(query::bound(conn, fmt::format("SELECT max(rowid) FROM {}", part)));
    const std::optional<std::int64_t> rows =
        TRY(last.step()) ? TRY(last.optional_int64(0)) : std::nullopt;
    if (!rows) return {};
    const std::string from =
        static_cast<std::uint64_t>(*rows) < events
            ? fmt::format("{} p CROSS JOIN preference_events e ON e.id = p.event_id", part)
            : fmt::format("preference_events e CROSS JOIN {} p ON p.event_id = e.id", part);
    auto stmt = TRY(query::bound(conn,
                                 fmt::format("SELECT e.seq, {} FROM {} WHERE e.decision_id = ?1 "
                                             "AND e.seq > ?2 ORDER BY e.seq",
                                             columns, from),
                                 decision, after));
    while (TRY(stmt.step())) TRY(each(TRY(stmt.int64(0)), stmt));
    return {};
  }

  // The retirement rows of the decision's events recorded after `after` (any decision may
  // file one for them), each set on its kept answer.
  static Result<void> read_retirements(sqlite::Connection& conn, std::string_view decision,
                                       Decision& d, std::int64_t after, std::size_t events) {
    return read_part(conn, decision, after, events, "retired_events", "p.decision_id, p.reason",
                     [&](std::int64_t seq, sqlite::Statement& row) -> Result<void> {
                       if (Remembered* r = d.at_seq(seq))
                         r->retirement =
                             retirement_of(TRY(row.text_view(1)), TRY(row.text_view(2)), decision);
                       return {};
                     });
  }

  // The rows of one stretch of seqs, read on one connection: the answers that read, with
  // their texts in `texts`, up to the first that does not, whose failure is kept.
  struct Stretch {
    std::vector<Remembered>* answers = nullptr;  // the decision's, or `own`
    std::vector<Remembered> own;
    EventArena* texts = nullptr;
    std::int64_t last_seq = 0;  // of the last row stepped
    std::optional<StoreError> unreadable;
  };

  // Every row of the statement into `out`, the events made only while `parse` holds and
  // none failed; a database failure is the answer.
  static Result<void> read_stretch(sqlite::Statement& stmt, bool parse, Stretch& out) {
    event_rows::EventRows rows(stmt);
    while (TRY(rows.next())) {
      const std::int64_t created_at = TRY(stmt.int64(8));
      const std::optional<std::string_view> expectation = TRY(stmt.optional_text_view(9));
      const std::int64_t seq = TRY(stmt.int64(10));
      std::optional<kernel::BorrowedEvent> event;
      if (parse) event = rows.borrowed();
      out.last_seq = seq;
      if (!event) continue;
      Remembered& r = out.answers->emplace_back();
      r.event = out.texts->keep(*event);
      r.seq = seq;
      r.created_at = created_at;
      if (expectation) r.expectation = out.texts->keep(*expectation);
    }
    if (auto done = rows.finish(); !done) out.unreadable = std::move(done.error());
    return {};
  }

  static constexpr std::string_view kEventColumns =
      "id, left_candidate_id, right_candidate_id, outcome_json, source, context_snapshot_id, "
      "blind, judged_by, created_at, inferred_expectation, seq";

  // The new rows in stretches of seqs beside this connection, one stretch each; the
  // decision's count of them in `events`. False, reading nothing, when not shared.
  static Result<bool> read_shared(sqlite::Connection& conn, std::string_view decision, Decision& d,
                                  std::vector<Stretch>& stretches, std::int64_t& events) {
    const bool parse = !d.unreadable;
    std::vector<std::int64_t> counts;
    const bool shared = TRY(stretches::read(
        conn, "preference_events", "seq", decision, d.last_seq + 1,
        [&](std::size_t n) {
          stretches.resize(n);
          counts.resize(n);
          for (Stretch& s : stretches) {
            s.answers = &s.own;
            s.texts = &d.kept->texts.emplace_back();
          }
        },
        [&](std::size_t k, sqlite::Connection& reader, std::int64_t from, std::int64_t to,
            std::int64_t count) -> Result<void> {
          counts[k] = count;
          stretches[k].own.reserve(static_cast<std::size_t>(count));
          auto stmt = TRY(stretches::between(reader, kEventColumns, "preference_events", "seq",
                                             decision, from, to, count));
          return read_stretch(stmt, parse, stretches[k]);
        }));
    events = 0;
    for (const std::int64_t c : counts) events += c;
    return shared;
  }

  // Room in `answers` for `more`: grown by an eighth at least, so that a decision's answers
  // hold little room unused and are moved only every few thousand answers.
  static void room_for(std::vector<Remembered>& answers, std::size_t more) {
    const std::size_t wanted = answers.size() + more;
    if (wanted > answers.capacity())
      answers.reserve(std::max(wanted, answers.capacity() + answers.capacity() / 8));
  }

  static Result<void> read_new_rows(sqlite::Connection& conn, std::string_view decision,
                                    Decision& d) {
    const std::int64_t after = d.last_seq;
    const std::size_t known = d.answers().size();
    std::vector<Stretch> stretches;
    std::int64_t events = 0;
    if (!TRY(read_shared(conn, decision, d, stretches, events))) {
      auto spread = TRY(query::bound(conn,
                                     "SELECT count(*), min(seq), max(seq) FROM preference_events "
                                     "WHERE decision_id = ?1 AND seq > ?2",
                                     decision, after));
      if (!TRY(spread.step())) return {};
      events = TRY(spread.int64(0));
      if (events == 0) return {};
      if (d.kept->texts.empty()) d.kept->texts.emplace_back();
      Stretch& all = stretches.emplace_back();
      all.answers = &d.answers();
      all.texts = &d.kept->texts.front();
      room_for(d.answers(), static_cast<std::size_t>(events));
      auto stmt = TRY(stretches::between(conn, kEventColumns, "preference_events", "seq", decision,
                                         TRY(spread.int64(1)), TRY(spread.int64(2)), events));
      TRY(read_stretch(stmt, !d.unreadable, all));
    }
    // Once a row does not read the decision's answer is that failure, for good: rows are
    // never rewritten.
    if (stretches.size() > 1) room_for(d.answers(), static_cast<std::size_t>(events));
    for (Stretch& s : stretches) {
      if (s.last_seq != 0) d.last_seq = s.last_seq;
      if (d.unreadable) continue;
      if (s.answers == &s.own)
        d.answers().insert(d.answers().end(), std::make_move_iterator(s.own.begin()),
                           std::make_move_iterator(s.own.end()));
      d.unreadable = std::move(s.unreadable);
    }
    if (d.answers().size() == known) return {};
    const auto count = static_cast<std::size_t>(events);
    TRY(read_retirements(conn, decision, d, after, count));
    // What the provenance of each names on side A. The texts are read first and parsed
    // after, in shares on threads: parsing is most of a first reading of answers that
    // carry provenance.
    struct Payload {
      Remembered* answer;
      std::size_t at;
      std::size_t size;
    };
    std::vector<Payload> payloads;
    std::string texts;
    TRY(read_part(conn, decision, after, count, "judgement_provenance", "p.payload_json",
                  [&](std::int64_t seq, sqlite::Statement& row) -> Result<void> {
                    const std::string_view text = TRY(row.text_view(1));
                    if (Remembered* r = d.at_seq(seq)) {
                      payloads.push_back({r, texts.size(), text.size()});
                      texts.append(text);
                    }
                    return {};
                  }));
    support::in_shares(payloads.size(), kPayloadShare, 4, [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k)
        payloads[k].answer->side_a =
            side_a_of(std::string_view(texts).substr(payloads[k].at, payloads[k].size));
    });
    return {};
  }

  std::uint64_t retirements_ = 0;  // writes to retired_events seen
  std::vector<std::int64_t> provenance_rows_;
  std::unordered_map<std::string, std::unique_ptr<Decision>, TextHash, std::equal_to<>> decisions_;
};

// The decision's answers walked up to the last one, and the graph of those to be taken.
struct Walked {
  Walk* walk;
  PendingGraph graph;
};

Result<Walked> walked(sqlite::Connection& conn, std::string_view decision) {
  Candidates::SharedIds ids = TRY(Candidates(conn).shared_active_candidate_ids(decision));
  Decision& d = *TRY(conn.kept<Memory>().current(conn, decision));
  if (d.unreadable) return std::unexpected(*d.unreadable);

  Walk& walk = d.walk;
  // The same list object is the same candidates; a list read again may still be.
  if (walk.active != ids && (!walk.active || *walk.active != *ids)) walk = {};
  if (walk.active != ids) walk.table.reset();
  walk.active = std::move(ids);
  if (!walk.graph) walk.graph = std::make_shared<GraphSlot>(walk.active, d.kept);
  const std::vector<Remembered>& answers = d.answers();
  // Only answers not walked yet are looked up.
  if (walk.walked < answers.size() && !walk.table)
    walk.table = std::make_unique<const kernel::IdTable>(*walk.active);
  const kernel::IdTable* active = walk.table.get();
  std::vector<kernel::BorrowedEvent> kept;
  std::vector<Filtered> filtered;
  std::vector<kernel::IndexPair> places;
  kept.reserve(answers.size() - walk.walked);
  filtered.reserve(answers.size() - walk.walked);
  places.reserve(answers.size() - walk.walked);
  for (; walk.walked < answers.size(); ++walk.walked) {
    const Remembered& r = answers[walk.walked];
    const kernel::BorrowedEvent& event = r.event;
    if (r.retirement == Remembered::Retirement::None) {
      if (r.expectation)
        walk.checks.push_back({r.created_at, std::string(event.id), kernel::CandidateId(event.left),
                               kernel::CandidateId(event.right), event.outcome.owned(),
                               std::string(*r.expectation)});
      if (r.side_a) count_side_a(walk.counterbalancing, *r.side_a, &event.outcome);
    }
    // Events naming an archived or removed candidate are left out silently.
    const std::optional<kernel::Index> left = active->find(event.left);
    const std::optional<kernel::Index> right = left ? active->find(event.right) : std::nullopt;
    if (!right) continue;
    kept.push_back(event);
    places.emplace_back(*left, *right);
    // The graph's filter holds the decision's own retirement rows; both tallies leave out
    // an event with any retirement row.
    filtered.push_back(r.retirement == Remembered::Retirement::HereUndone ? Filtered::Undone
                       : r.retirement == Remembered::Retirement::Here     ? Filtered::Retired
                                                                          : Filtered::Live);
  }
  const std::size_t count = walk.graph->hand_over(kept, filtered, places);
  return Walked{&walk, PendingGraph(walk.graph, count)};
}

}  // namespace

Result<AnswerReading> Answers::read(std::string_view decision) {
  Walked w = TRY(walked(conn_, decision));
  return AnswerReading{std::move(w.graph), crosscheck_summary(w.walk->checks),
                       w.walk->counterbalancing};
}

Result<PendingGraph> Answers::pending_graph(std::string_view decision) {
  return std::move(TRY(walked(conn_, decision)).graph);
}

Result<std::shared_ptr<const kernel::PreferenceGraph>> Answers::graph(std::string_view decision) {
  return TRY(pending_graph(decision)).take();
}

}  // namespace parimonde::store

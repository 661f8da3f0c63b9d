// A plain program printing a table: 64 paired judges at once, each from its own loopback
// address, asking "next" and answering it over sealed asks, against a stand-in hosting over a
// real desk that keeps the verdicts in a graph grown by each (the kernel searching outside the
// hosting's lock), until 1,000 judgements are in; then the same against
// leases minted from a counter, the server's own share. Every ask's time from sending to the
// opened answer is measured (a judge's first ask connects); each lease must be answered
// exactly once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "bench/loopback_http.hpp"
#include "comparators/desk.hpp"
#include "kernel/event.hpp"
#include "kernel/graph.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/messages.hpp"
#include "network/pairing/payloads.hpp"

namespace {

using namespace parimonde;
using namespace parimonde::network;
using namespace parimonde::network::host;
using comparators::serve::Ask;
using comparators::serve::Reply;

constexpr int kJudges = 64;
constexpr std::size_t kJudgements = 1000;
constexpr std::size_t kCandidates = 200;  // far from sorted after 1,000 verdicts

// One decision: a desk handing out pairs on the graph of the verdicts recorded so far, grown
// by each verdict as hosting grows its kept graphs, or
// (`counted`) leases minted from a counter, which leaves the server's own share of an ask.
struct DeskHosting final : Hosting {
  explicit DeskHosting(bool counted) : counted(counted) {
    for (std::size_t k = 0; k < kCandidates; ++k) ids.emplace_back(fmt::format("cand-{:04}", k));
    growing = std::make_shared<kernel::GrowingGraph>(*kernel::GrowingGraph::build(ids, {}, {}));
  }
  const bool counted;
  std::map<std::string, std::string> minted;  // lease id → holder, while out
  std::mutex mutex;
  std::vector<kernel::CandidateId> ids;
  std::size_t events = 0;
  // Shared with the searches running outside the lock, so copied before it grows while held.
  std::shared_ptr<kernel::GrowingGraph> growing;
  comparators::Desk desk;
  std::map<std::string, int> answered;  // lease id → verdicts taken for it
  std::size_t refused = 0;
  // Searches run outside the lock, and of them those on a graph grown meanwhile.
  std::size_t searched = 0, stale = 0;

  comparators::SharedGraph graph() const { return {growing, &growing->graph()}; }
  // Moves with every verdict, as the graph grows by it.
  comparators::Stamp stamp() const { return {static_cast<std::int64_t>(events), 0}; }

  std::vector<Offer> offered() override { return {{"dec-1", "Bench", kCandidates}}; }
  std::optional<Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return Question{"Which is better?", 1};
  }
  double inside = 0;  // milliseconds spent holding the lock

  // The lock, its holding time added to `inside`.
  struct Held {
    DeskHosting& h;
    std::unique_lock<std::mutex> lock{h.mutex};
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    void unlock() {
      h.inside +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      lock.unlock();
    }
    void relock() {
      lock.lock();
      t0 = std::chrono::steady_clock::now();
    }
    ~Held() {
      if (lock.owns_lock()) unlock();
    }
  };

  Reply answer(Ask ask, std::optional<Asker> asker) override {
    Held held{*this};
    if (counted) return count(ask, asker);
    if (const auto* next = std::get_if<Ask::Next>(&ask.kind)) {
      if (!desk.judges.contains(next->judge))
        desk.register_judge({next->judge,
                             next->judge,
                             comparators::JudgeKind::Program,
                             {comparators::Sense::Text},
                             1});
      const auto goal = kernel::RankingGoal::rank_all();
      // As hosting's `next`: the kernel searches with the lock let go, again while verdicts
      // grow the graph meanwhile, and at last under the lock.
      std::optional<comparators::Searched> found;
      auto now = graph();
      for (int tries = 0; tries < comparators::kSearchesUnlocked; ++tries) {
        auto search = desk.search_for(now, stamp(), goal, next->judge, next->slice);
        if (!search || (found && found->asked.stamp == stamp())) break;
        held.unlock();
        auto fresh = search->run();
        held.relock();
        found = std::move(fresh);
        ++searched;
        now = graph();
        stale += found->asked.stamp != stamp();
      }  // the graph searched is let go of here, under the lock
      auto lease = desk.hand_out(now, stamp(), goal, next->judge, "Which is better?", 1,
                                 next->slice, std::move(found));
      if (!lease) return Reply{Reply::Wait{"nothing to hand out now"}};
      return Reply{Reply::Comparison{std::move(*lease)}};
    }
    if (const auto* judged = std::get_if<Ask::Judge>(&ask.kind)) {
      ++answered[judged->judgement.lease];
      auto lease = desk.release(judged->judgement.lease);
      if (!lease || !asker || lease->judge != asker->judge) {
        ++refused;
        return Reply{Reply::Refused{"that lease is not out"}};
      }
      kernel::PreferenceEvent e;
      e.id = kernel::EventId(fmt::format("ev-{:06}", events++));
      e.left = kernel::CandidateId(lease->left);
      e.right = kernel::CandidateId(lease->right);
      e.outcome = kernel::Outcome::preferred(std::min(e.left, e.right));
      if (growing.use_count() > 1) growing = std::make_shared<kernel::GrowingGraph>(*growing);
      if (!growing->add(e, {})) {
        ++refused;
        return Reply{Reply::Refused{"not recorded"}};
      }
      return Reply{Reply::Recorded{false}};
    }
    return Reply{Reply::Refused{"not asked here"}};
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override { return {}; }

  Reply count(const Ask& ask, const std::optional<Asker>& asker) {
    if (const auto* next = std::get_if<Ask::Next>(&ask.kind)) {
      comparators::Lease lease;
      lease.id = fmt::format("L-{:06}", minted.size() + answered.size());
      lease.left = ids[minted.size() % kCandidates].text();
      lease.right = ids[(minted.size() + 1) % kCandidates].text();
      lease.judge = next->judge;
      minted.emplace(lease.id, next->judge);
      return Reply{Reply::Comparison{std::move(lease)}};
    }
    if (const auto* judged = std::get_if<Ask::Judge>(&ask.kind)) {
      ++answered[judged->judgement.lease];
      const auto it = minted.find(judged->judgement.lease);
      if (it == minted.end() || !asker || it->second != asker->judge) {
        ++refused;
        return Reply{Reply::Refused{"that lease is not out"}};
      }
      minted.erase(it);
      return Reply{Reply::Recorded{false}};
    }
    return Reply{Reply::Refused{"not asked here"}};
  }
};

struct Seat {
  std::string from;
  std::string token;
  std::optional<pairing::Agreed> channel;
};

pairing::Stepped step(bench::Http& http, const pairing::Step& s) {
  auto answer = http.post("/pair", s.serialize());
  if (!answer) return {pairing::Stepped::Refused{"no answer"}};
  auto stepped = pairing::Stepped::deserialize(answer->body);
  return stepped ? *stepped : pairing::Stepped{pairing::Stepped::Refused{answer->body}};
}

// Knock, offer and have the host confirm: the judge's channel and token.
std::optional<Seat> seated(Host& host, int block, int n) {
  Seat seat{fmt::format("127.0.{}.{}", block, n + 1), {}, {}};
  bench::Http http(host.address.port(), seat.from);
  auto knocking = pairing::Knocking::start(host.served->codeword()->code);
  const auto knocked = step(http, {pairing::Step::Knock{knocking->pake()}});
  const auto* a = std::get_if<pairing::Stepped::Answered>(&knocked.kind);
  if (!a) return std::nullopt;
  auto judge = knocking->read_answer(a->pake, a->commitment, a->proof);
  if (!judge) return std::nullopt;
  const pairing::Request request{"dec-1",
                                 {fmt::format("judge-{}", n),
                                  fmt::format("Judge {}", n),
                                  comparators::JudgeKind::Program,
                                  {comparators::Sense::Text},
                                  1},
                                 std::nullopt,
                                 judge->nonce_text(),
                                 std::nullopt};
  const auto shown =
      step(http, {pairing::Step::Offer{a->exchange, *judge->channel.seal(request.serialize())}});
  if (!std::holds_alternative<pairing::Stepped::Showing>(shown.kind)) return std::nullopt;
  auto token = testing::admit_waiting(*host.served, a->exchange);
  if (!token) return std::nullopt;
  seat.token = *token;
  seat.channel.emplace(judge->channel);
  return seat;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Run {
  std::size_t judged = 0, asks = 0, twice = 0, failed = 0, searched = 0, stale = 0;
  double p50 = 0, p99 = 0, seconds = 0, inside = 0;
};

// The judges at one server over `hosting`, from `block` (127.0.{block}.N); none when they
// could not all be seated.
std::optional<Run> run(const std::shared_ptr<DeskHosting>& hosting, int block) {
  auto host = Host::start(hosting, 0);
  if (!host) {
    fmt::print(stderr, "the host did not start: {}\n", host.error().message());
    return std::nullopt;
  }
  std::vector<Seat> seats;
  for (int n = 0; n < kJudges; ++n) {
    auto seat = seated(*host, block, n);
    if (!seat) {
      fmt::print(stderr, "judge {} was not admitted\n", n);
      return std::nullopt;
    }
    seats.push_back(std::move(*seat));
  }

  std::atomic<std::size_t> judged{0};
  std::atomic<std::size_t> failures{0};
  std::mutex times_mutex;
  std::vector<double> times;  // milliseconds an ask
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int n = 0; n < kJudges; ++n)
    threads.emplace_back([&, n] {
      Seat& seat = seats[static_cast<std::size_t>(n)];
      bench::Http http(host->address.port(), seat.from);
      std::vector<double> mine;
      const auto asked = [&](const Ask& ask) -> std::optional<Reply> {
        const auto t0 = std::chrono::steady_clock::now();
        auto sealed = pairing::seal_ask(*seat.channel, ask);
        auto answer = http.post("/ask", sealed->sealed.text(), seat.token);
        if (!answer) return std::nullopt;
        auto read =
            pairing::read_answer(*seat.channel, answer->body, sealed->counter, ask.kind_name());
        mine.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        if (!read || read->index() != 0) return std::nullopt;
        return std::get<0>(*read);
      };
      const std::string judge = fmt::format("judge-{}", n);
      while (judged.load() < kJudgements) {
        auto next = asked(Ask{Ask::Next{"dec-1", judge, {comparators::Sense::Text}}});
        if (!next) {
          ++failures;
          break;
        }
        const auto* comparison = std::get_if<Reply::Comparison>(&next->kind);
        if (!comparison) {  // nothing to hand out this moment
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        auto recorded = asked(Ask{
            Ask::Judge{"dec-1", {comparison->lease.id, comparators::Verdict::Left, std::nullopt}}});
        if (!recorded || !std::holds_alternative<Reply::Recorded>(recorded->kind))
          ++failures;
        else
          ++judged;
      }
      std::lock_guard lock(times_mutex);
      times.insert(times.end(), mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::size_t twice = 0;
  {
    std::lock_guard lock(hosting->mutex);
    for (const auto& [lease, n] : hosting->answered) twice += n > 1;
  }
  return Run{judged.load(),
             times.size(),
             twice,
             failures.load() + hosting->refused,
             hosting->searched,
             hosting->stale,
             percentile(times, 0.5),
             percentile(times, 0.99),
             seconds,
             hosting->inside / 1000};
}

}  // namespace

int main() {
  // The hosting answers behind one lock, as a workspace behind its store lock does, letting
  // it go only while the kernel searches: its share of an ask is the time the asks spent
  // queued behind the lock and the search.
  fmt::print(
      "| hosting | judges | judgements | asks | p50 ms | p99 ms | seconds | seconds holding the "
      "lock | searches outside the lock | of them on a graph since grown | leases answered "
      "twice | failed asks |\n");
  fmt::print("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  int block = 3;
  for (const bool counted : {false, true}) {
    const auto r = run(std::make_shared<DeskHosting>(counted), block++);
    if (!r) return 1;
    fmt::print("| {} | {} | {} | {} | {:.2f} | {:.2f} | {:.2f} | {:.2f} | {} | {} | {} | {} |\n",
               counted ? "leases from a counter (the server alone)"
                       : "a desk over 200 candidates, its graph grown by each verdict",
               kJudges, r->judged, r->asks, r->p50, r->p99, r->seconds, r->inside, r->searched,
               r->stale, r->twice, r->failed);
  }
  return 0;
}

// A plain program printing a table: 64 judges of the judge client, in another process and
// each from its own loopback address, pair with a workspace's host, are let in by the host
// user's confirmation, then ask "next" and answer the pair they are handed until 1,000
// judgements are recorded. Every ask's time from sending to its opened, checked answer is
// measured (p50, p99); the workspace's history must hold all 1,000, each in its judge's name.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "apps/desktop/hosting/requests.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "bench/forked_judge.hpp"
#include "network/host/runtime.hpp"
#include "network/join/join.hpp"
#include "network/join/knock.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"
#include "store/workspaces.hpp"

namespace {

namespace asio = boost::asio;
using namespace parimonde;
using namespace parimonde::network;
using comparators::serve::Ask;
using comparators::serve::Reply;

constexpr int kJudges = 64;
constexpr std::size_t kJudgements = 1000;
// 200 candidates make 200 * 199 / 2 = 19,900 pairs, far more than the judgements asked for.
constexpr std::size_t kCandidates = 200;  // far from sorted after 1,000 verdicts

// Suspends only the calling coroutine. A thread sleep here would hold up a thread of the runtime
// that the other judges run on too.
asio::awaitable<void> pause(std::chrono::milliseconds ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor, ms);
  co_await timer.async_wait(asio::use_awaitable);
}

// Shared by all the judge coroutines of the child process. `claimed` is atomic because it is
// counted without the mutex; `times` and `failures` are written under it.
struct Tally {
  std::atomic<std::size_t> claimed{0};  // verdicts a judge has set out to give
  std::mutex mutex;
  std::vector<double> times;  // milliseconds an ask
  std::vector<std::string> failures;
};

// Pairs until admitted (a busy host, with eight requests waiting already, is asked again),
// then judges while fewer than kJudgements verdicts are claimed.
asio::awaitable<void> judge(std::uint16_t port, std::string code, int n, Tally& tally) {
  using pairing::Step;
  using pairing::Stepped;
  // Only records the reason; the caller still has to leave its loop or return by itself.
  const auto failed = [&](std::string why) {
    std::lock_guard lock(tally.mutex);
    tally.failures.push_back(fmt::format("judge {}: {}", n, why));
  };
  join::Settings settings;
  settings.source = fmt::format("127.0.4.{}", n + 1);
  auto pair = *join::client(settings);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  const comparators::Judge me{fmt::format("judge-{}", n),
                              fmt::format("Judge {}", n),
                              comparators::JudgeKind::Program,
                              {comparators::Sense::Text},
                              1};
  std::optional<join::Join> admitted;
  // Each attempt knocks afresh, so it has its own exchange and keys. A failed knock ends the judge
  // at once, while an offer that is not shown, for whatever reason, is tried again after 20 ms:
  // 2,000 attempts allow at least 40 s of that.
  for (int attempt = 0; attempt < 2000 && !admitted; ++attempt) {
    auto knocked = co_await join::knock(pair, base, code);
    if (!knocked) {
      failed(knocked.error().message());
      co_return;
    }
    // A reference into `knocked`, which lives to the end of this attempt: the admission awaited
    // below is opened with the same channel that sealed the offer.
    const auto& keys = knocked->keys;
    const pairing::Request request{"dec-1", me, std::nullopt, keys.nonce_text(), std::nullopt};
    const Step offer{Step::Offer{knocked->exchange, *keys.channel.seal(request.serialize())}};
    auto shown = co_await join::step(pair, base, offer);
    if (!shown || !std::holds_alternative<Stepped::Showing>(shown->kind)) {
      co_await pause(std::chrono::milliseconds(20));
      continue;
    }
    const Step await{Step::Await{knocked->exchange}};
    // Up to 6,000 polls 10 ms apart, so about a minute for one request. No answer, or any answer
    // but Admitted or Waiting, drops out to the outer loop and a new knock.
    for (int i = 0; i < 6000 && !admitted; ++i) {
      auto s = co_await join::step(pair, base, await);
      if (!s) break;
      if (const auto* a = std::get_if<Stepped::Admitted>(&s->kind)) {
        auto joined = Reply::deserialize(*keys.channel.open(a->sealed));
        // Filling `admitted` ends both loops, as each tests it. The token and the agreed channel
        // go into it together, and every later ask is made through it.
        admitted.emplace(base, "dec-1", std::get<Reply::Joined>(joined->kind).token, pair,
                         keys.channel, std::nullopt);
      } else if (!std::holds_alternative<Stepped::Waiting>(s->kind)) {
        break;
      } else {
        co_await pause(std::chrono::milliseconds(10));
      }
    }
  }
  if (!admitted) {
    failed("not admitted");
    co_return;
  }

  // Kept by each judge and merged once at the end, so the judges do not contend for the mutex
  // after every ask.
  std::vector<double> mine;
  // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
  const Ask next{Ask::Next{"dec-1", me.id, me.senses}};
  // fetch_add returns the count before adding, so the claims that read 0 to 999 go on and one that
  // reads 1,000 stops. Claiming before asking keeps judges with asks under way from together
  // giving more than 1,000 verdicts.
  while (tally.claimed.fetch_add(1) < kJudgements) {
    auto t0 = std::chrono::steady_clock::now();
    auto handed = co_await admitted->ask(next);
    // Taken before the answer is looked at, so asks that fail or are told to wait count too. A
    // judgement costs two asks, its "next" and its verdict, which makes 2,000 times for 1,000
    // judgements before any waits.
    mine.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!handed) {
      failed(handed.error().message());
      break;
    }
    const auto* comparison = std::get_if<Reply::Comparison>(&handed->kind);
    if (!comparison) {
      --tally.claimed;  // nothing for it now; another judge may be handed the last pairs
      if (!std::holds_alternative<Reply::Wait>(handed->kind)) {
        failed("next: " + handed->debug());
        break;
      }
      co_await pause(std::chrono::milliseconds(5));
      continue;
    }
    const Ask verdict{
        Ask::Judge{"dec-1", {comparison->lease.id, comparators::Verdict::Left, std::nullopt}}};
    t0 = std::chrono::steady_clock::now();
    auto recorded = co_await admitted->ask(verdict);
    mine.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // The claim is not given back here, but one recorded failure already makes the whole run count
    // as failed.
    if (!recorded || !std::holds_alternative<Reply::Recorded>(recorded->kind)) {
      failed(recorded ? "judge: " + recorded->debug() : recorded.error().message());
      break;
    }
  }
  // Held to the end of the coroutine, which is sound only because no co_await follows: a suspended
  // coroutine could resume on another thread than the one that locked.
  std::lock_guard lock(tally.mutex);
  tally.times.insert(tally.times.end(), mine.begin(), mine.end());
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The body of the forked process: it runs every judge to its end and sends one line back through
// `report`.
int judges_process(std::uint16_t port, const std::string& code, int report) {
  Tally tally;
  // Started before the first knock, so the seconds reported include pairing and waiting to be
  // confirmed.
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::future<void>> running;
  for (int n = 0; n < kJudges; ++n)
    running.push_back(
        asio::co_spawn(host::Runtime::get().io(), judge(port, code, n, tally), asio::use_future));
  // Once every get() has returned no judge is running, so `tally` is read below without its mutex.
  for (auto& r : running) r.get();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The order is p50, p99, slowest, asks, seconds, and main's sscanf must read the same. A line
  // starting with "failed: " yields no number there, which is how main tells the two apart; only
  // the first failure is sent.
  std::string line = tally.failures.empty()
                         ? fmt::format("{:.2f} {:.2f} {:.2f} {} {:.2f}",
                                       percentile(tally.times, 0.50), percentile(tally.times, 0.99),
                                       tally.times.empty() ? 0.0
                                                           : *std::max_element(tally.times.begin(),
                                                                               tally.times.end()),
                                       tally.times.size(), seconds)
                         : "failed: " + tally.failures.front();
  (void)!::write(report, line.data(), line.size());
  return tally.failures.empty() ? 0 : 1;
}

// Fills the new store with one decision and candidates cand-0000 to cand-0199, stopping at the
// first failure. The lock is held until it returns.
bool workspace(desktop::GuardedStore& guarded) {
  auto lock = guarded.lock();
  if (!lock) return false;
  store::Store& s = **lock;
  if (!store::Workspaces(s).insert_first_workspace()) return false;
  // The id "dec-1" is repeated in the offer, the judges' requests and asks, and the history read
  // at the end; they must all agree.
  if (!store::Decisions(s).create_decision("dec-1", "ws-default", "Bench",
                                           kernel::RankingGoal::rank_all()))
    return false;
  for (std::size_t k = 0; k < kCandidates; ++k) {
    store::NewCandidate c;
    c.title = fmt::format("Candidate {}", k);
    if (!store::Candidates(s).add_candidate("dec-1", fmt::format("cand-{:04}", k), c)) return false;
  }
  return true;
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       fmt::format("parimonde-bench-hosting-judges-{}", ::getpid());
  std::filesystem::create_directories(folder);
  // Forked before the store, the host and the confirming thread exist, as a fork carries only the
  // calling thread into the child.
  const auto forked = bench::fork_judge(judges_process);
  if (!forked) return 1;

  auto opened = store::Store::open((folder / "workspace.parim").string());
  if (!opened) return 1;
  desktop::AppState app;
  app.store = std::make_shared<desktop::GuardedStore>(std::move(*opened));
  app.seats = folder / "seats.json";
  if (!workspace(*app.store)) return 1;
  auto hosted = std::make_shared<desktop::hosting::Hosted>(
      app.store, std::make_shared<desktop::gathering::Gathered>());
  if (!hosted->offer("dec-1", "Bench")) return 1;
  auto host = host::Host::start(hosted, 0);
  if (!host) return 1;
  desktop::hosting::Running running{std::move(*host), hosted, std::nullopt, false};
  // The port and codeword are known only once the host has started, so the process forked earlier
  // is told them now.
  bench::tell_judge(*forked, running.host.address.port(), running.host.served->codeword()->code);
  // The host's user confirms every request as soon as it waits.
  std::atomic<bool> done{false};
  // Needed while main blocks in the read below: without it no judge would be admitted. It uses
  // `running` and `app` by reference, so it must be joined before they go.
  std::thread confirming([&] {
    while (!done) {
      if (auto pending = running.host.served->pending())
        for (const auto& p : *pending) (void)desktop::hosting::confirm(running, app, p.request);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Zeroed and read one byte short, so the text stays terminated even when a long failure fills
  // it.
  char said[512] = {};
  const ssize_t n = ::read(forked->report, said, sizeof said - 1);
  int status = 0;
  ::waitpid(forked->child, &status, 0);
  // Set only after the child has ended, since its judges may wait for confirmation until then.
  done = true;
  confirming.join();

  // The workspace's own part: "next" and "judge" asked of `Hosted` directly, one judge at a
  // time, on the decision as the judges left it.
  const comparators::Judge local{
      "judge-local", "Local", comparators::JudgeKind::Program, {comparators::Sense::Text}, 1};
  const host::Asker asker{local.id, "dec-1"};
  (void)hosted->answer(Ask{Ask::Join{"dec-1", local, "", std::nullopt}}, asker);
  constexpr int kAlone = 50;
  double alone_next = 0, alone_judge = 0;
  for (int i = 0; i < kAlone; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    const Reply handed = hosted->answer(Ask{Ask::Next{"dec-1", local.id, local.senses}}, asker);
    alone_next +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const auto* comparison = std::get_if<Reply::Comparison>(&handed.kind);
    if (!comparison) break;
    t0 = std::chrono::steady_clock::now();
    (void)hosted->answer(
        Ask{Ask::Judge{"dec-1", {comparison->lease.id, comparators::Verdict::Left, std::nullopt}}},
        asker);
    alone_judge +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }

  // The verdicts given directly above are in this history too, but under "Local". Only names such
  // as "Judge 0" match the prefix, which is case-sensitive and so passes over ids like "judge-0".
  // If the lock or the load fails, the count stays 0 and the program returns 1.
  std::size_t attributed = 0;  // the judges' verdicts in the history
  if (auto lock = app.store->lock()) {
    if (auto events = store::History(**lock).load_events("dec-1")) {
      for (const auto& e : *events)
        attributed += e.attribution && e.attribution->judge.starts_with("Judge ") ? 1 : 0;
    }
  }
  std::filesystem::remove_all(folder);
  double p50 = 0, p99 = 0, worst = 0, seconds = 0;
  std::size_t asks = 0;
  if (n <= 0 ||
      std::sscanf(said, "%lf %lf %lf %zu %lf", &p50, &p99, &worst, &asks, &seconds) != 5) {
    fmt::print(stderr, "the judges {}\n", n > 0 ? said : "said nothing");
    return 1;
  }
  fmt::print(
      "| judges | asks | p50 ms | p99 ms | slowest ms | seconds | in a judge's name | "
      "ms of one next, alone | ms of one judge, alone |\n");
  fmt::print("|---|---|---|---|---|---|---|---|---|\n");
  fmt::print("| {} | {} | {:.2f} | {:.2f} | {:.2f} | {:.2f} | {} | {:.2f} | {:.2f} |\n", kJudges,
             asks, p50, p99, worst, seconds, attributed, alone_next / kAlone, alone_judge / kAlone);
  // A printed table is not yet success: the exit code is 0 only when exactly 1,000 verdicts carry
  // a judge's name.
  return attributed == kJudgements ? 0 : 1;
}

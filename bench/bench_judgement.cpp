// A judgement in a decision of N imported empty files (10,000 unless given), as the A/B
// screen makes it: through the shipped router, "create_decision" then "ingest_folder" of a
// flat folder, a first "decision_view" holding nothing, then "record_choice" on the pair
// each answer asks next (left preferred), from a page holding the last answer's view. Each
// reply is timed from the dispatch to its text: the commit, the store read under the lock,
// the view worked out and its JSON, which this program does not split; beside it, how long
// the store's lock was held while it ran (a thread of its own takes the lock again and
// again, and each wait for it is a hold by the answer), in all and at most at once. A plain
// program printing each answer's milliseconds and their medians. Options: "--answers=K" answers (20
// unless given); "--chain", each candidate in id order over the next instead of the pair
// asked, so that two builds are given the same answers; "--ext=E", files named *.E instead
// of *.txt (pictures are media items, whose files every view looks for).
//
// "--export" and "--hosted" time the lock's hold instead in a stored decision of N candidates
// with ten answers a candidate on random pairs (or "--per=K"): each document export and the
// originals' plan, or a hosted judge's verdicts on random pairs handed to it: a judge of text,
// so that its layer is not the owner's and the decision's graph is the store's, or with
// "--everything" a judge of every sense, whose layer is the owner's and the decision's graph.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/commands/events.hpp"
#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/export/pipeline.hpp"
#include "apps/desktop/hosting/hosted.hpp"
#include "bench/hidden_order.hpp"
#include "bench/split_mix.hpp"
#include "comparators/compose.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "store/workspaces.hpp"
#include "support/json.hpp"
#include "support/testing/temp_folder.hpp"

namespace {

using namespace parimonde;
namespace json = support::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "set-up failed: %s\n", what.c_str());
  std::exit(1);
}

class Routed {
 public:
  explicit Routed(const fs::path& file) {
    auto opened = store::Store::open(file.string());
    if (!opened) fail("open");
    state_ = std::make_shared<desktop::AppState>();
    state_->store = std::make_shared<desktop::GuardedStore>(std::move(*opened));
    managed_.app = state_;
    if (!store::Workspaces(**state_->store->lock()).insert_first_workspace()) fail("workspace");
    router_ = std::make_unique<desktop::commands::Router>(desktop::commands::shipped_table(),
                                                          managed_, events_);
  }

  desktop::GuardedStore& store() { return *state_->store; }

  // The reply's text and its milliseconds; a refusal ends the program.
  std::pair<std::string, double> call(std::string_view name, const std::string& args) {
    const json::Value value = json::parse(args).value().take_root();
    std::promise<desktop::commands::Reply> answer;
    const auto start = Clock::now();
    router_->dispatch(name, value,
                      [&](desktop::commands::Reply r) { answer.set_value(std::move(r)); });
    desktop::commands::Reply r = answer.get_future().get();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!r) fail(fmt::format("{}: {}", name, r.error().sentence()));
    return {std::move(r->text), ms};
  }

 private:
  std::shared_ptr<desktop::AppState> state_;
  desktop::Managed managed_;
  desktop::commands::NoEvents events_;
  std::unique_ptr<desktop::commands::Router> router_;
};

// The store's lock as another task meets it: while on, a thread takes it as soon as it is
// free, so every wait of its own is (nearly all of) a hold by someone else.
class HoldProbe {
 public:
  explicit HoldProbe(desktop::GuardedStore& store) : thread_([this, &store] {
    while (on_.load()) {
      const auto asked = Clock::now();
      { auto lock = store.lock(); }
      const double waited =
          std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
      // Below this the wait is the probe's own cost, not a hold.
      if (waited > 0.02) {
        held_ms_.fetch_add(waited);
        longest_ms_.store(std::max(longest_ms_.load(), waited));
      }
      rounds_.fetch_add(1);
      std::this_thread::yield();
    }
  }) {}
  ~HoldProbe() {
    on_.store(false);
    thread_.join();
  }
  HoldProbe(const HoldProbe&) = delete;
  HoldProbe& operator=(const HoldProbe&) = delete;

  // In all and at most at once since the last call. A caller that let go of the lock can
  // still find the probe waiting through its last hold, if the lock went back to the caller
  // before the probe woke: so it first sees a wait begun after the call end.
  std::pair<double, double> take() {
    const std::uint64_t from = rounds_.load();
    while (rounds_.load() < from + 2) std::this_thread::yield();
    return {held_ms_.exchange(0), longest_ms_.exchange(0)};
  }

 private:
  std::atomic<bool> on_{true};
  std::atomic<double> held_ms_{0};
  std::atomic<double> longest_ms_{0};
  std::atomic<std::uint64_t> rounds_{0};
  std::thread thread_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string json_string(std::string_view text) {
  json::Writer w;
  w.string(text);
  return w.take();
}

// n candidates with `answers` owner's answers on random pairs, each given from a hidden order.
std::vector<std::string> fill(store::Store& workspace, std::string_view decision, std::size_t n,
                              std::size_t answers) {
  bench::SplitMix rng{n * 7919};
  auto tx = store::sqlite::Transaction::begin(workspace.connection());
  if (!tx) fail("transaction");
  if (!workspace.connection().execute(
          "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
          "VALUES (?1, 'ws-default', ?1, '{\"goal\":\"rank_all\"}', 1)",
          std::string(decision)))
    fail("decision");
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < n; ++k) {
    ids.push_back(fmt::format("cand-{:08x}-{:05}", rng.next() >> 32, k));
    store::NewCandidate c;
    c.title = ids.back();
    if (!store::Candidates(workspace).add_candidate(decision, ids.back(), c)) fail("candidate");
  }
  store::History history(workspace);
  for (std::size_t k = 0; k < answers; ++k) {
    const auto e = bench::hidden_order_answer(rng, ids, fmt::format("ev-{:07}", k));
    if (!history.record_preference(decision, e, std::nullopt)) fail("answer");
  }
  if (!tx->commit()) fail("commit");
  return ids;
}

struct Holds {
  std::vector<double> all, longest;

  void add(std::string_view what, double ms, std::pair<double, double> held) {
    std::printf("%s: %8.1f ms, the lock held %.1f ms, at most %.1f at once\n",
                std::string(what).c_str(), ms, held.first, held.second);
    std::fflush(stdout);
    all.push_back(held.first);
    longest.push_back(held.second);
  }
  void print(std::string_view what) const {
    std::printf("%s, the lock held: median %.1f ms, at most %.1f at once (median), %.1f longest\n",
                std::string(what).c_str(), median(all), median(longest),
                *std::max_element(longest.begin(), longest.end()));
  }
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void time_exports(desktop::GuardedStore& guarded, const fs::path& cache, std::string_view decision,
                  int rounds) {
  namespace ex = desktop::exporting;
  HoldProbe probe(guarded);
  Holds documents, originals;
  for (int round = 0; round < rounds; ++round) {
    for (const ex::Format format : {ex::Format::Markdown, ex::Format::Csv}) {
      probe.take();
      const auto start = Clock::now();
      const auto rendered = ex::render_document(
          guarded, "Owner", cache, {std::string(decision), format, "2026-01-01"}, {}, {});
      const double ms = since(start);
      if (!rendered) fail("export: " + rendered.error().message());
      documents.add(ex::extension(format), ms, probe.take());
      fs::remove(rendered->temp);
    }
    probe.take();
    const auto start = Clock::now();
    const auto packed = ex::render_originals(guarded, cache, decision, std::nullopt, {});
    const double ms = since(start);
    if (!packed) fail("originals: " + packed.error().message());
    originals.add("originals", ms, probe.take());
    fs::remove(packed->temp);
  }
  documents.print("a document export");
  originals.print("the originals");
}

void time_hosted(const std::shared_ptr<desktop::GuardedStore>& guarded, std::string_view decision,
                 const std::vector<std::string>& ids, std::size_t verdicts, bool everything) {
  namespace hosting = desktop::hosting;
  using comparators::Sense;
  auto hosted = std::make_shared<hosting::Hosted>(guarded, std::make_shared<desktop::gathering::Gathered>());
  if (!hosted->offer(decision, "Which one")) fail("offer");
  const comparators::Judge judge{"judge-1", "Reviewer", comparators::JudgeKind::Person,
                                 everything ? std::vector<Sense>{} : std::vector{Sense::Text}, 3};
  const hosting::Asker asker{judge.id, std::string(decision)};
  const auto joined =
      hosted->answer(hosting::Ask{hosting::Ask::Join{std::string(decision), judge, "", {}}}, asker);
  if (!std::holds_alternative<hosting::Reply::Recorded>(joined.kind)) fail("join");
  const std::string layer = comparators::compose::name_of(judge.senses);
  bench::SplitMix rng{17};
  HoldProbe probe(*guarded);
  Holds holds;
  for (std::size_t k = 0; k < verdicts; ++k) {
    const auto [lo, hi] = rng.ordered_pair(ids.size());
    // Handed as a desk hands a pair, but on a pair of our own choosing: the desk's search is
    // timed elsewhere.
    const std::string n = fmt::format("{:032}", k + 1);
    const comparators::Lease lease{"desk-" + n, ids[lo], ids[hi], "Which one", 1, judge.senses,
                                   judge.id, judge.identity, 0};
    {
      auto desks = hosted->desks.lock();
      if (!desks) fail("desks");
      (*desks)->desks[{std::string(decision), layer}].leases.insert_or_assign(
          lease.id, std::pair{lease, comparators::Purpose::Inform});
      hosting::Handed handed{std::string(decision), layer, lease.id, lease, {}};
      handed.lease.id = "L-" + n;
      (*desks)->handed.insert_or_assign(handed.lease.id, std::move(handed));
    }
    probe.take();
    const auto start = Clock::now();
    const auto reply = hosted->answer(
        hosting::Ask{hosting::Ask::Judge{std::string(decision),
                                         {"L-" + n, comparators::Verdict::Left, std::nullopt}}},
        asker);
    const double ms = since(start);
    if (!std::holds_alternative<hosting::Reply::Recorded>(reply.kind)) fail("verdict");
    holds.add(fmt::format("verdict {:2}", k + 1), ms, probe.take());
  }
  holds.print("a hosted verdict");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 10000;
  std::size_t answers = 20;
  bool chain = false;
  bool exports = false;
  bool hosted = false;
  bool everything = false;
  std::size_t per = 10;
  std::string extension = "txt";
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg.starts_with("--ext=")) {
      extension = arg.substr(6);
    } else if (arg == "--chain") {
      chain = true;
    } else if (arg == "--export") {
      exports = true;
    } else if (arg == "--hosted") {
      hosted = true;
    } else if (arg == "--everything") {
      everything = true;
    } else if (arg.starts_with("--per=")) {
      per = std::stoul(std::string(arg.substr(6)));
    } else if (arg.starts_with("--answers=")) {
      answers = std::stoul(std::string(arg.substr(10)));
    } else {
      files = std::stoul(std::string(arg));
    }
  }
  support::testing::TempFolder tmp;
  if (exports || hosted) {
    auto opened = store::Store::open((tmp.path() / "workspace.parim").string());
    if (!opened) fail("open");
    auto guarded = std::make_shared<desktop::GuardedStore>(std::move(*opened));
    std::vector<std::string> ids;
    {
      auto lock = guarded->lock();
      if (!store::Workspaces(**lock).insert_first_workspace()) fail("workspace");
      const auto start = Clock::now();
      ids = fill(**lock, "bench", files, files * per);
      std::printf("%zu candidates, %zu answers: filled in %.0f ms\n", files, files * per,
                  since(start));
    }
    if (exports) time_exports(*guarded, tmp.path() / "cache", "bench", 3);
    if (hosted) time_hosted(guarded, "bench", ids, answers, everything);
    return 0;
  }
  const fs::path folder = tmp.path() / "material";
  fs::create_directories(folder);
  for (std::size_t k = 0; k < files; ++k)
    std::ofstream(folder / fmt::format("file {:06}.{}", k, extension));
  Routed routed(tmp.path() / "workspace.parim");

  const auto [made, made_ms] = routed.call("create_decision", R"({"name":"Bench"})");
  const std::string decision = json::parse(made).value().take_root()["id"].get<std::string>();
  const auto [imported, import_ms] = routed.call(
      "ingest_folder", fmt::format(R"({{"decision":{},"path":{},"plan":{{"layout":"flat",)"
                                   R"("text":"candidates"}},"ocrImages":false}})",
                                   json_string(decision), json_string(folder.string())));
  auto [first, first_ms] = routed.call(
      "decision_view", fmt::format(R"({{"decision":{},"held":0}})", json_string(decision)));
  std::printf("%zu empty files: import %.1f ms, first view %.1f ms (%zu bytes)\n", files, import_ms,
              first_ms, first.size());

  std::vector<std::string> listed;
  const json::Value whole = json::parse(first).value().take_root();
  for (const json::Value& c : whole["candidates"]) listed.push_back(c["id"].get<std::string>());
  std::vector<double> runs;
  std::vector<double> held_ms;
  std::vector<double> longest_ms;
  HoldProbe probe(routed.store());
  std::string held = std::move(first);
  for (std::size_t k = 0; k < answers && k + 1 < listed.size(); ++k) {
    const json::Value view = json::parse(held).value().take_root();
    const json::Value& q = view["next_question"];
    if (!chain && q.is_null()) break;
    const std::string left = chain ? listed[k] : q["left"].get<std::string>();
    const std::string right = chain ? listed[k + 1] : q["right"].get<std::string>();
    probe.take();
    auto [answer, ms] =
        routed.call("record_choice",
                    fmt::format(R"({{"decision":{},"left":{},"right":{},"winner":{},"blind":false,)"
                                R"("inPlace":false,"held":{}}})",
                                json_string(decision), json_string(left), json_string(right),
                                json_string(left), view["revision"].get<std::uint64_t>()));
    const auto [held_for, longest] = probe.take();
    std::printf("answer %2zu: %7.1f ms (%zu bytes), the lock held %.1f ms, at most %.1f at once\n",
                k + 1, ms, answer.size(), held_for, longest);
    std::fflush(stdout);
    runs.push_back(ms);
    held_ms.push_back(held_for);
    longest_ms.push_back(longest);
    // The page merges the change into what it holds; only the revision and the next pair
    // are read from it here.
    held = std::move(answer);
  }
  if (runs.empty()) fail("no answer was asked");
  std::vector<double> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  std::printf("median of %zu answers %.1f ms, lowest %.1f, highest %.1f\n", sorted.size(),
              sorted[sorted.size() / 2], sorted.front(), sorted.back());
  std::printf("the lock held: median %.1f ms an answer, at most %.1f at once (median)\n",
              median(held_ms), median(longest_ms));
  return 0;
}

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
      std::this_thread::yield();
    }
  }) {}
  ~HoldProbe() {
    on_.store(false);
    thread_.join();
  }
  HoldProbe(const HoldProbe&) = delete;
  HoldProbe& operator=(const HoldProbe&) = delete;

  // In all and at most at once since the last call.
  std::pair<double, double> take() {
    return {held_ms_.exchange(0), longest_ms_.exchange(0)};
  }

 private:
  std::atomic<bool> on_{true};
  std::atomic<double> held_ms_{0};
  std::atomic<double> longest_ms_{0};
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

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 10000;
  std::size_t answers = 20;
  bool chain = false;
  std::string extension = "txt";
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg.starts_with("--ext=")) {
      extension = arg.substr(6);
    } else if (arg == "--chain") {
      chain = true;
    } else if (arg.starts_with("--answers=")) {
      answers = std::stoul(std::string(arg.substr(10)));
    } else {
      files = std::stoul(std::string(arg));
    }
  }
  support::testing::TempFolder tmp;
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

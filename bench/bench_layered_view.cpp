// The layered view of a stored decision, as the "layered_view" command answers it: 300
// candidates and 20,000 answers in four layers (the owner's, and three judges each of
// text, image and audio). Every answer follows one hidden order except one in eight,
// which is reversed, so the layers trade off on many pairs. A splitmix64 generator makes
// the workspace the same on every machine. A plain program printing one line: the first
// view and the median of five (with the part of it spent reading under the store's lock),
// under the unanimous rule and under a veto over majority, with the size of the answer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/composing/layered.hpp"
#include "bench/split_mix.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"
#include "store/sqlite.hpp"
#include "store/workspaces.hpp"
#include "support/testing/temp_folder.hpp"

namespace {

using namespace parimonde;

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "set-up failed: %s\n", what);
  std::exit(1);
}

constexpr std::size_t kCandidates = 300;
constexpr std::size_t kAnswers = 20000;

void fill(store::Store& workspace) {
  bench::SplitMix rng{kCandidates * 104729};
  auto tx = store::sqlite::Transaction::begin(workspace.connection());
  must(bool(tx), "transaction");
  must(bool(workspace.connection().execute(
           "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
           "VALUES ('dec', 'ws-default', 'Layers', '{\"goal\":\"rank_all\"}', 1)")),
       "decision");
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < kCandidates; ++k) {
    ids.push_back(fmt::format("cand-{:08x}-{:04x}", rng.next() >> 32, k));
    store::NewCandidate c;
    c.title = ids.back();
    must(bool(store::Candidates(workspace).add_candidate("dec", ids.back(), c)), "candidate");
  }
  const char* senses[] = {"", "text", "image", "audio"};
  store::History history(workspace);
  for (std::size_t k = 0; k < kAnswers; ++k) {
    const std::size_t a = rng.below(kCandidates);
    std::size_t b = rng.below(kCandidates - 1);
    if (b >= a) ++b;
    const std::size_t layer = k % 4;
    kernel::PreferenceEvent e;
    e.id = kernel::EventId(fmt::format("ev-{:06}", k));
    e.left = kernel::CandidateId(ids[a]);
    e.right = kernel::CandidateId(ids[b]);
    const bool reversed = rng.below(8) == 0;
    e.outcome = kernel::Outcome::preferred(kernel::CandidateId(ids[(a < b) != reversed ? a : b]));
    if (layer > 0)
      e.attribution = kernel::Attribution{
          fmt::format("judge-{}-{}", senses[layer], rng.below(3)), 1, {senses[layer]}};
    must(bool(history.record_preference("dec", e, std::nullopt)), "answer");
  }
  must(bool(tx->commit()), "commit");
}

struct Timed {
  double locked_ms;  // reading the decision, under the store's lock
  double ms;         // the whole answer: read, composed and written
  std::size_t bytes;
  std::size_t splits;
};

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// As the command answers: gathered under the lock, composed and written after it.
Timed once(desktop::GuardedStore& store) {
  const auto start = std::chrono::steady_clock::now();
  desktop::composing::Gathered gathered;
  {
    auto workspace = store.lock();
    must(bool(workspace), "lock");
    auto read = desktop::composing::gather(**workspace, "dec");
    must(bool(read), "read");
    gathered = std::move(*read);
  }
  const double locked = since(start);
  auto layered = desktop::composing::compose_view(gathered);
  must(bool(layered), "view");
  const std::string text = desktop::composing::json_text(*layered);
  return {locked, since(start), text.size(), layered->disagreements.size()};
}

}  // namespace

int main() {
  support::testing::TempFolder folder;
  auto opened = store::Store::open(folder.file("workspace.parim"));
  must(bool(opened), "open");
  must(bool(store::Workspaces(*opened).insert_first_workspace()), "workspace");
  fill(*opened);
  desktop::GuardedStore store(std::move(*opened));
  std::printf("layered_view, %zu candidates, four layers, %zu answers, milliseconds\n", kCandidates,
              kAnswers);
  std::puts(
      "rule                   | first  | median of 5 | of it under the lock | splits | answer "
      "bytes");
  for (const char* rule :
       {"", R"({"policy":"veto","sense":"TEXT","then":{"policy":"majority"}})"}) {
    {
      auto workspace = store.lock();
      must(bool(workspace), "lock");
      must(bool((*workspace)
                    ->connection()
                    .execute("UPDATE decisions SET composition = NULLIF(?1, '') WHERE id = 'dec'",
                             std::string(rule))),
           "rule");
    }
    const Timed first = once(store);
    std::vector<Timed> runs;
    for (int k = 0; k < 5; ++k) runs.push_back(once(store));
    std::sort(runs.begin(), runs.end(), [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
    std::printf("%-22s | %6.1f | %11.1f | %20.1f | %6zu | %zu\n",
                *rule ? "veto on text, majority" : "unanimous", first.ms, runs[2].ms,
                runs[2].locked_ms, first.splits, first.bytes);
  }
}

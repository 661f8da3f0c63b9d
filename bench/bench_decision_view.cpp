// The decision view of a stored decision, as every changing command answers it: n
// candidates with 10 answers each (or as many as asked, none for a decision just imported), once
// with a cross-check due and once with none due (enough answers already given on inferred pairs),
// for every goal.
//
// The answers are on random pairs, each given from a hidden order, so the graph is far
// from settled: many candidates still unknown to one another. A splitmix64 generator
// makes the workspace the same on every machine. A plain program printing a table: the
// first view of each decision, then the median of up to five views per cell (fewer when
// one view takes over a second): views of the unchanged decision, and views each right
// after one more answer, and a view from scratch (through a new connection, which
// remembers nothing). Every view is timed with its JSON text, as the page gets it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "bench/hidden_order.hpp"
#include "bench/peak_memory.hpp"
#include "bench/split_mix.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/provenance.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "store/workspaces.hpp"
#include "support/testing/temp_folder.hpp"

namespace {

using namespace parimonde;

using parimonde::bench::peak_mib;
using parimonde::bench::hidden_order_answer;
using parimonde::bench::SplitMix;

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "set-up failed: %s\n", what);
  std::exit(1);
}

// Two decisions of the same n candidates and answers: "due" with no answer given on an
// inferred pair, "settled" with every tenth answer recorded as one.
std::vector<std::string> fill(store::Store& workspace, std::size_t n, std::size_t answers,
                              bool with_provenance) {
  SplitMix rng{n * 7919};
  auto tx = store::sqlite::Transaction::begin(workspace.connection());
  must(bool(tx), "transaction");
  for (const char* decision : {"due", "settled"}) {
    must(bool(workspace.connection().execute(
             "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
             "VALUES (?1, 'ws-default', ?1, '{\"goal\":\"rank_all\"}', 1)",
             std::string(decision))),
         "decision");
  }
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < n; ++k)
    ids.push_back(fmt::format("cand-{:08x}-{:04x}", rng.next() >> 32, k));
  for (const char* decision : {"due", "settled"}) {
    for (const std::string& id : ids) {
      store::NewCandidate c;
      c.title = id;
      must(
          bool(store::Candidates(workspace).add_candidate(decision, std::string(decision) + id, c)),
          "candidate");
    }
  }
  store::History history(workspace);
  store::Provenance provenance(workspace);
  for (std::size_t k = 0; k < answers; ++k) {
    const auto [lo, hi] = rng.ordered_pair(n);
    for (const std::string decision : {"due", "settled"}) {
      kernel::PreferenceEvent e;
      e.id = kernel::EventId(fmt::format("ev-{}-{:06}", decision, k));
      e.left = kernel::CandidateId(decision + ids[lo]);
      e.right = kernel::CandidateId(decision + ids[hi]);
      e.outcome = kernel::Outcome::preferred(e.left);  // the position in `ids` is the rank
      std::optional<kernel::Outcome> expectation;
      if (decision == "settled" && k % 10 == 0) expectation = e.outcome;
      must(bool(history.record_preference(decision, e, expectation)), "answer");
      if (with_provenance) {
        // As the A/B screen records an owner's answer: the sides, what was viewed of them
        // and what each showed.
        store::model::JudgementProvenance p;
        p.position_a = k % 2 ? e.left : e.right;
        for (const auto& [letter, id] :
             {std::pair("A", *p.position_a), std::pair("B", k % 2 ? e.right : e.left)}) {
          p.sides.push_back({letter,
                             id,
                             0.5,
                             {{store::model::MediaId("media-" + id.text()),
                               store::model::MediaKind::Image, 1.0, true}}});
        }
        p.evidence_snapshot =
            support::json::parse(R"({"A":{"attributes":[["price","£740"],["rooms","3"]]},)"
                                 R"("B":{"attributes":[["price","£810"],["rooms","4"]]}})")
                .value()
                .take_root();
        must(bool(provenance.record_judgement_provenance(e.id.view(), p)), "provenance");
      }
    }
  }
  must(bool(tx->commit()), "commit");
  return ids;
}

// With "--held": every view answered as to a page that holds the last one answered for its
// decision, which is sent only what changed since.
bool as_held = false;
std::size_t scratch_views = 0;  // with "--scratch=N"
std::size_t last_bytes = 0;  // of the last answer, with "--held"
std::map<std::string, std::uint64_t, std::less<>> held_revision;

// The view with its JSON text, as the page is answered it.
double once_ms(desktop::GuardedStore& store, const std::string& decision) {
  const auto start = std::chrono::steady_clock::now();
  auto view = desktop::decisions::decision_view(store, decision);
  must(bool(view), "view");
  const std::string text = as_held
                               ? desktop::decisions::json_text(*view, held_revision[decision])
                               : desktop::decisions::json_text(*view);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  must(!text.empty(), "view text");
  if (as_held) {
    const std::size_t at = text.rfind("\"revision\":");
    must(at != std::string::npos, "revision");
    held_revision[decision] = std::stoull(text.substr(at + 11));
    last_bytes = text.size();
  }
  return ms;
}

double median_ms(desktop::GuardedStore& store, const std::string& decision) {
  std::vector<double> runs;
  for (int k = 0; k < 5; ++k) {
    runs.push_back(once_ms(store, decision));
    if (runs.back() > 1000) break;
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// A view right after a new answer, which is what the A/B screen pays after every
// judgement: nothing the last view worked out from the graph can be reused. The answer is
// drawn from the same hidden order (ids[k] is preferred to ids[m] for k < m) on a fresh
// random pair.
double after_answer_ms(desktop::GuardedStore& store, const std::string& decision,
                       const std::vector<std::string>& ids, SplitMix& rng, std::size_t& serial) {
  std::vector<double> runs;
  for (int k = 0; k < 5; ++k) {
    const auto e = hidden_order_answer(
        rng, ids, fmt::format("ev-{}-new-{:06}", decision, serial++), decision);
    {
      auto lock = store.lock();
      must(bool(lock), "lock");
      must(bool(store::History(**lock).record_preference(decision, e, std::nullopt)), "answer");
    }
    runs.push_back(once_ms(store, decision));
    if (runs.back() > 1000) break;
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// One table: every size, with `per` answers a candidate or `in_all` answers in all; with
// `only_goal`, one line a size (see main).
void run_table(const std::vector<std::size_t>& sizes, std::size_t per, bool with_provenance,
               std::optional<std::size_t> only_goal, bool only_settled,
               std::optional<std::size_t> in_all = std::nullopt) {
  const char* goals[] = {R"({"goal":"pick_one"})", R"({"goal":"shortlist","k":10})",
                         R"({"goal":"rank_all"})", R"({"goal":"explore"})"};
  const char* names[] = {"pick_one", "shortlist 10", "rank_all", "explore"};
  std::printf("decision_view, milliseconds (median), %s%s\n",
              in_all ? fmt::format("{} answers in all", *in_all).c_str()
                     : fmt::format("{} answers per candidate", per).c_str(),
              with_provenance ? ", each with its provenance" : "");
  std::puts(
      "candidates | goal         | cross-check due | none due | due, after an answer | none due, "
      "after an answer | due, from scratch");
  for (std::size_t n : sizes) {
    support::testing::TempFolder folder;
    auto opened = store::Store::open(folder.file("workspace.parim"));
    must(bool(opened), "open");
    must(bool(store::Workspaces(*opened).insert_first_workspace()), "workspace");
    const std::vector<std::string> ids =
        fill(*opened, n, in_all ? *in_all : n * per, with_provenance);
    SplitMix rng{n * 104729};
    std::size_t serial = 0;
    desktop::GuardedStore store(std::move(*opened));
    if (scratch_views > 0) {
      // Views from scratch, each through a connection of its own, as a workspace just opened.
      std::vector<double> runs;
      for (std::size_t k = 0; k < scratch_views; ++k) {
        auto fresh = store::Store::open(folder.file("workspace.parim"));
        must(bool(fresh), "open again");
        desktop::GuardedStore scratch(std::move(*fresh));
        runs.push_back(once_ms(scratch, "due"));
      }
      std::sort(runs.begin(), runs.end());
      std::printf("%10zu | from scratch: lowest %.2f, median %.2f (of %zu)\n", n, runs.front(),
                  runs[runs.size() / 2], runs.size());
      continue;
    }
    if (only_goal) {
      {
        auto lock = store.lock();
        must(bool(lock), "lock");
        must(bool((*lock)->connection().execute("UPDATE decisions SET goal = ?1",
                                                std::string(goals[*only_goal]))),
             "goal");
      }
      std::vector<double> runs;
      for (int k = 0; k < 8; ++k)
        runs.push_back(after_answer_ms(store, only_settled ? "settled" : "due", ids, rng, serial));
      std::sort(runs.begin(), runs.end());
      std::printf(
          "%10zu | %-12s | %s, after an answer: lowest %.2f, median %.2f (of 8 medians of 5)\n", n,
          names[*only_goal], only_settled ? "none due" : "due", runs.front(),
          runs[runs.size() / 2]);
      if (as_held) std::printf("%10zu | the last answer: %zu bytes\n", n, last_bytes);
      continue;
    }
    // The first view of a decision in a process reads every provenance text it has not
    // met yet; the table gives the views after it.
    const double first_due = once_ms(store, "due");
    const double first_settled = once_ms(store, "settled");
    std::printf("%10zu | first view   | %15.2f | %8.2f\n", n, first_due, first_settled);
    for (std::size_t g = 0; g < 4; ++g) {
      {
        auto lock = store.lock();
        must(bool(lock), "lock");
        must(bool((*lock)->connection().execute("UPDATE decisions SET goal = ?1",
                                                std::string(goals[g]))),
             "goal");
      }
      const double due = median_ms(store, "due");
      const double settled = median_ms(store, "settled");
      const double due_after = after_answer_ms(store, "due", ids, rng, serial);
      const std::size_t due_bytes = last_bytes;
      const double settled_after = after_answer_ms(store, "settled", ids, rng, serial);
      // Through a connection of its own, which remembers nothing yet.
      auto fresh = store::Store::open(folder.file("workspace.parim"));
      must(bool(fresh), "open again");
      desktop::GuardedStore scratch(std::move(*fresh));
      const double from_scratch = once_ms(scratch, "due");
      std::printf("%10zu | %-12s | %15.2f | %8.2f | %20.2f | %25.2f | %17.2f", n, names[g], due,
                  settled, due_after, settled_after, from_scratch);
      // The answer after the last of those due, which follow views of the same decision:
      // what the page was sent.
      if (as_held) std::printf(" | %zu bytes", due_bytes);
      std::printf("\n");
      std::fflush(stdout);
    }
    std::printf("%10zu | peak resident memory of the process so far: %.0f MiB\n", n, peak_mib());
  }
}

}  // namespace

// Without arguments: 100, 1,000 and 5,000 candidates with 10 answers each, 10,000 with
// none and with 10 each, 1,000 with provenance, and 100,000 with none and with 300 in all.
// Arguments, when given, are the candidate counts to run instead of 100, 1,000 and 5,000;
// "--only=G[,settled]" (above) prints one line per count instead of the table;
// "--held" answers every view as to a page holding the last one (the change since it);
// "--scratch=N" prints only N views from scratch, each through a new connection;
// "--provenance" first records every answer with its sides and evidence, as the A/B
// screen does; "--answers=N" gives N answers a candidate instead of 10 (0: a decision just
// imported), "--answers-in-all=N" N answers over the whole decision.
int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {100, 1000, 5000};
  int first = 1;
  bool with_provenance = false;
  std::size_t per = 10;
  // "--only=G[,settled]": forty views right after an answer, of goal G (0 pick_one, 1
  // shortlist 10, 2 rank_all, 3 explore), due unless ",settled"; for a profiler.
  std::optional<std::size_t> only_goal;
  bool only_settled = false;
  std::optional<std::size_t> in_all;
  for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
    const std::string_view arg = argv[first];
    if (arg == "--provenance") {
      with_provenance = true;
    } else if (arg.starts_with("--scratch=")) {
      scratch_views = std::stoul(std::string(arg.substr(10)));
    } else if (arg == "--held") {
      as_held = true;
    } else if (arg.starts_with("--answers-in-all=")) {
      in_all = std::stoul(std::string(arg.substr(17)));
    } else if (arg.starts_with("--answers=")) {
      per = std::stoul(std::string(arg.substr(10)));
    } else if (arg.starts_with("--only=")) {
      only_goal = std::stoul(std::string(arg.substr(7)));
      only_settled = arg.ends_with(",settled");
      if (*only_goal > 3) return 2;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[first]);
      return 2;
    }
  }
  if (argc > first) sizes.clear();
  for (int k = first; k < argc; ++k) sizes.push_back(std::stoul(argv[k]));
  if (argc == 1) {
    // The whole run: the decisions answered as the A/B screen goes, a decision of 10,000
    // candidates just imported and one answered ten times a candidate, and every answer
    // with its provenance.
    run_table(sizes, per, false, std::nullopt, false);
    run_table({10000}, 0, false, std::nullopt, false);
    run_table({10000}, 10, false, std::nullopt, false);
    run_table({1000}, 10, true, std::nullopt, false);
    // A decision of 100,000 candidates just imported, and after a few hundred answers.
    run_table({100000}, 0, false, std::nullopt, false);
    run_table({100000}, 0, false, std::nullopt, false, 300);
    return 0;
  }
  run_table(sizes, per, with_provenance, only_goal, only_settled, in_all);
  return 0;
}

// A plain program printing a table: one decision's corpus gathered from three machines that
// hold 100,000 files in all, about a fifth of their contents also on another machine. Each
// machine lists its folder (with the lengths it is then told to hash), then surveys it
// (rebuilding the union from every survey), and the corpus view is built and written as the
// page receives it. The third listing and survey are timed: each then covers every file. Manifests
// are made in memory: only the ledger and the view are timed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/gathering/view.hpp"
#include "bench/split_mix.hpp"
#include "network/gather/gathering.hpp"

namespace {

using namespace parimonde;
using ingest::manifest::Entry;
using ingest::manifest::Instance;
using ingest::manifest::Manifest;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 100'000;
constexpr int kRuns = 5;

struct Content {
  std::uint64_t size;
  std::string hash;
};

// Three machines' listings and the content each entry holds.
struct Fixture {
  std::vector<Manifest> listings;
  std::vector<std::vector<const Content*>> held;
  std::vector<Content> contents;
};

Fixture three_machines() {
  bench::SplitMix rng{20261227};
  Fixture f;
  f.contents.reserve(kFiles);
  for (std::size_t k = 0; k < kFiles; ++k) {
    // Mostly small files, some large ones, lengths spread wide enough to be mostly unique.
    const std::uint64_t size =
        rng.below(10) == 0 ? 4'194'304 + rng.below(2'000'000'000) : 1 + rng.below(50'000'000);
    f.contents.push_back({size, fmt::format("{:064x}", rng.next())});
  }
  const Instance machines[] = {{"Atelier", "id-a"}, {"Bureau", "id-b"}, {"Cabane", "id-c"}};
  f.listings.resize(3);
  f.held.resize(3);
  for (std::size_t m = 0; m < 3; ++m)
    f.listings[m] = {machines[m], fmt::format("/home/{}/corpus", m), {}};
  for (std::size_t k = 0; k < kFiles; ++k) {
    const std::size_t m = k % 3;
    // A fifth of the files are a copy of another machine's content.
    const Content* c = rng.below(5) == 0 ? &f.contents[rng.below(kFiles)] : &f.contents[k];
    Manifest& listing = f.listings[m];
    listing.entries.push_back(Entry{listing.root / fmt::format("d{:03}/f{:06}.jpg", k % 500, k),
                                    c->size, ingest::FileKind::Image, std::nullopt});
    f.held[m].push_back(c);
  }
  return f;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const Fixture f = three_machines();
  std::vector<double> listing, survey, view, written;
  std::size_t hashed = 0, blobs = 0, bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    network::gather::Gathering g;
    std::vector<network::gather::Gathering::Lengths> told(3);
    for (std::size_t m = 0; m < 3; ++m) g.expect(f.listings[m].machine);
    for (std::size_t m = 0; m < 3; ++m) {
      Manifest copy = f.listings[m];
      const auto start = Clock::now();
      g.listed(std::move(copy));
      told[m] = g.hashing_for(f.listings[m].machine.id).value_or(told[m]);
      if (m == 2) listing.push_back(ms_since(start));
    }
    // Only the last machine to list is told anything at once; the others ask again.
    for (std::size_t m = 0; m < 3; ++m) told[m] = *g.hashing_for(f.listings[m].machine.id);
    for (std::size_t m = 0; m < 3; ++m) {
      Manifest surveyed = f.listings[m];
      for (std::size_t e = 0; e < surveyed.entries.size(); ++e)
        if (told[m].contains(surveyed.entries[e].size))
          surveyed.entries[e].hash = f.held[m][e]->hash;
      const auto start = Clock::now();
      (void)g.surveyed(std::move(surveyed));
      if (m == 2) survey.push_back(ms_since(start));
    }
    const auto start = Clock::now();
    const desktop::gathering::CorpusView v = desktop::gathering::look(g, false);
    view.push_back(ms_since(start));
    const auto writing = Clock::now();
    support::json::Writer w;
    desktop::gathering::write(w, v);
    const std::string text = w.take();
    written.push_back(ms_since(writing));
    hashed = 0;
    for (const auto& c : v.contributions) hashed += c.hashed;
    blobs = v.blobs.size();
    bytes = text.size();
  }
  fmt::print("Gathering {} files from three machines (median of {} runs)\n", kFiles, kRuns);
  fmt::print("{:<44} {:>10}\n", "step", "ms");
  fmt::print("{:<44} {:>10.2f}\n", "the third listing, lengths over all 100,000", median(listing));
  fmt::print("{:<44} {:>10.2f}\n", "the third survey, union of all rebuilt", median(survey));
  fmt::print("{:<44} {:>10.2f}\n", "the view (look)", median(view));
  fmt::print("{:<44} {:>10.2f}\n", "the view written as JSON", median(written));
  fmt::print("{} files hashed, {} contents by hash, view {:.1f} MB\n", hashed, blobs,
             static_cast<double>(bytes) / 1e6);
  return 0;
}

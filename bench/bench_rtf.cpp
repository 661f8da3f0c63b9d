// Reading RTF files of 16, 32 and 64 MiB whose style sheet is one deep nest of "{\s" groups,
// each style's group holding all the ones after it. The reading is linear when the bytes
// per second stay the same from size to size. "alike" nests the same empty style; "mixed"
// gives every style its own number and alternates a heading entry, so no two neighbours
// match. "plain" is a body of ordinary paragraphs of the same size, for comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "ingest/documents/rtf.hpp"

namespace {

using parimonde::ingest::from_rtf;

std::string nested(std::size_t bytes, bool mixed) {
  std::string open;
  std::size_t n = 0;
  while (open.size() + n + 64 < bytes) {
    if (mixed) {
      open += "{\\s" + std::to_string(n % 1000) + (n % 2 == 0 ? " heading 2;" : " x;");
    } else {
      open += "{\\s";
    }
    ++n;
  }
  return "{\\rtf1{\\stylesheet" + open + std::string(n, '}') + "}\\s1 Heading\\par Body\\par}";
}

std::string plain(std::size_t bytes) {
  std::string body;
  while (body.size() + 64 < bytes) body += "\\pard Some ordinary words of a paragraph.\\par\n";
  return "{\\rtf1\\ansi " + body + "}";
}

void read(benchmark::State& state, const std::string& rtf) {
  for (auto _ : state) benchmark::DoNotOptimize(from_rtf(rtf));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rtf.size()));
  state.counters["MiB"] = static_cast<double>(rtf.size()) / (1 << 20);
}

void BM_NestedAlike(benchmark::State& state) {
  read(state, nested(static_cast<std::size_t>(state.range(0)) << 20, false));
}
void BM_NestedMixed(benchmark::State& state) {
  read(state, nested(static_cast<std::size_t>(state.range(0)) << 20, true));
}
void BM_Plain(benchmark::State& state) {
  read(state, plain(static_cast<std::size_t>(state.range(0)) << 20));
}

BENCHMARK(BM_NestedAlike)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedMixed)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Reading a sealed blob answer's size of body: one reply of 253,522,560 bytes that is
// almost all one base64 string (a 136 MiB content, base64, sealed and base64 again), read
// by the strict reader into a `Reply` beside simdjson's validating parse of the same bytes.
// The reader's figure includes handing the string on: the program counts the allocations
// of the string's size made while reading, which must be one (the string is moved from the
// parsed tree into the reply, never copied again). Best of five runs each. Prints a table;
// asserts nothing.
//   bench_envelope [runs]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <simdjson.h>

#include "comparators/serve.hpp"
#include "split_mix.hpp"

namespace {

constexpr std::size_t kStringLength = 253'522'560 - 96;  // the body, less the keys and hash
std::atomic<std::size_t> large_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  if (n >= kStringLength) large_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

std::string body() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  parimonde::bench::SplitMix mix{47};
  std::string text = R"({"reply":"blob","hash":")" + std::string(64, 'a') + R"(","base64":")";
  const std::size_t start = text.size();
  text.resize(start + kStringLength);
  for (std::size_t i = start; i < text.size(); i += 8) {
    std::uint64_t r = mix.next();
    for (std::size_t k = i; k < std::min(i + 8, text.size()); ++k, r >>= 8)
      text[k] = kAlphabet[r & 63];
  }
  text += "\"}";
  return text;
}

// `before` runs untimed ahead of each timed run (freeing the last run's answer).
template <class B, class F>
double best_seconds(int runs, B&& before, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    before();
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string text = body();
  const double mb = static_cast<double>(text.size()) / 1e6;

  using parimonde::comparators::serve::Reply;
  std::size_t allocations = 0;
  bool read = true;
  std::optional<parimonde::support::json::Result<Reply>> reply;
  const double strict = best_seconds(
      runs, [&] { reply.reset(); },
      [&] {
        const std::size_t before = large_allocations.load();
        reply = Reply::deserialize(text);
        allocations = large_allocations.load() - before;
        read =
            read && *reply && std::get<Reply::Blob>((*reply)->kind).base64.size() == kStringLength;
      });
  reply.reset();

  const simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  bool valid = true;
  const double simd = best_seconds(
      runs, [] {}, [&] { valid = valid && !parser.parse(padded).error(); });

  fmt::print("body: {:.1f} MB, one string of {} bytes\n", mb, kStringLength);
  fmt::print("{:<34} {:>10} {:>10}\n", "", "seconds", "MB/s");
  fmt::print("{:<34} {:>10.4f} {:>10.0f}{}\n", "strict reader into a Reply", strict, mb / strict,
             read ? "" : "  (not read!)");
  fmt::print("{:<34} {:>10.4f} {:>10.0f}{}\n", "simdjson validating parse", simd, mb / simd,
             valid ? "" : "  (refused!)");
  fmt::print("strict / (simdjson / 2): {:.2f}  (at least 1 is the goal)\n",
             (mb / strict) / (mb / simd / 2));
  fmt::print("allocations of the string's size while reading: {}\n", allocations);
  return 0;
}

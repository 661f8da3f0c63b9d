// One whole-file answer at the host's largest: a "blob" reply carrying 142,606,336 bytes
// (136 MiB) written by the host (base64 and the compact JSON), read back by the strict
// reader, and checked by the judge (echo, canonical base64 decoding, SHA-256 of the
// bytes). Each stage's time is the best of the runs; its peak is the most memory resident
// while it ran (the resident peak reset before it), beside what was resident when it
// began and the part the stage itself added; the last rows time base64 and SHA-256 alone. Prints a table;
// asserts nothing.
//   bench_blob [runs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "bench/split_mix.hpp"
#include "comparators/received.hpp"
#include "comparators/serve.hpp"
#include "support/sha256.hpp"
#include "support/base64.hpp"

namespace {

using namespace parimonde;
using Clock = std::chrono::steady_clock;
using comparators::serve::Reply;

constexpr std::size_t kContent = 142'606'336;

std::string content() {
  bench::SplitMix mix{49};
  std::string bytes(kContent, '\0');
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t r = mix.next();
    for (std::size_t k = i; k < std::min(i + 8, bytes.size()); ++k, r >>= 8)
      bytes[k] = static_cast<char>(r & 0xFF);
  }
  return bytes;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Resident memory in MiB from /proc/self/status: "VmRSS" now, "VmHWM" the peak.
double resident(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtod(line.c_str() + std::string_view(key).size() + 1, nullptr) / 1024;
  return 0;
}

// Frees the string's room (assigning an empty string would keep it).
void drop(std::string& s) { std::string().swap(s); }

// Starts a new resident peak; false where the kernel does not offer it.
bool reset_peak() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  return static_cast<bool>(refs.flush());
}

struct Stage {
  double seconds = 1e9;
  double before_mib = 0;
  double peak_mib = 0;
  bool ok = true;
};

// `before` runs untimed ahead of each run (dropping the last run's output).
template <class B, class F>
Stage measure(int runs, B&& before, F&& f) {
  Stage s;
  for (int i = 0; i < runs; ++i) {
    before();
    const double at_start = resident("VmRSS:");
    reset_peak();
    const auto start = Clock::now();
    s.ok = f() && s.ok;
    s.seconds = std::min(s.seconds, std::chrono::duration<double>(Clock::now() - start).count());
    s.before_mib = at_start;
    s.peak_mib = std::max(s.peak_mib, resident("VmHWM:"));
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const bool per_stage = reset_peak();
  const std::string bytes = content();
  const std::string hash = support::sha256_hex(bytes_of(bytes));

  std::string text;
  const Stage write = measure(runs, [&] { drop(text); }, [&] {
    Reply reply{Reply::Blob{hash, support::base64::encode(bytes_of(bytes))}};
    text = reply.serialize();
    return !text.empty();
  });

  std::optional<support::json::Result<Reply>> read;
  const Stage parse = measure(runs, [&] { read.reset(); }, [&] {
    read = Reply::deserialize(text);
    return *read && std::holds_alternative<Reply::Blob>((*read)->kind);
  });
  const std::size_t text_size = text.size();
  drop(text);  // the judge keeps the reply, not the text it came in

  const auto& blob = std::get<Reply::Blob>((**read).kind);
  std::optional<comparators::Checked<std::string>> used;
  const Stage check = measure(runs, [&] { used.reset(); }, [&] {
    used = comparators::check_blob(blob, hash);
    return used->has_value();
  });
  const bool same = *used && **used == bytes;
  used.reset();
  read.reset();

  std::string encoded;
  const Stage encode = measure(runs, [&] { drop(encoded); }, [&] {
    encoded = support::base64::encode(bytes_of(bytes));
    return !encoded.empty();
  });
  std::string decoded;
  const Stage decode = measure(runs, [&] { drop(decoded); }, [&] {
    return support::base64::decode_into(encoded, decoded);
  });
  const Stage digest = measure(runs, [] {}, [&] {
    return support::sha256_hex(bytes_of(decoded)) == hash;
  });
  fmt::print("content: {} bytes; reply: {} bytes of JSON\n", kContent, text_size);
  fmt::print("{:<42} {:>8} {:>7} {:>13} {:>9} {:>10}\n", "", "seconds", "MB/s", "resident MiB",
             "peak MiB", "added MiB");
  const auto row = [&](const char* name, const Stage& s, std::size_t mb_of) {
    fmt::print("{:<42} {:>8.3f} {:>7.0f} {:>13.0f} {:>9} {:>10}{}\n", name, s.seconds,
               static_cast<double>(mb_of) / 1e6 / s.seconds, s.before_mib,
               per_stage ? fmt::format("{:.0f}", s.peak_mib) : std::string("-"),
               per_stage ? fmt::format("{:.0f}", s.peak_mib - s.before_mib) : std::string("-"),
               s.ok ? "" : "  (failed!)");
  };
  row("host writes the reply (base64, JSON)", write, kContent);
  row("judge reads it (strict reader)", parse, text_size);
  row("judge checks it (echo, base64, SHA-256)", check, kContent);
  row("base64 encoding alone", encode, kContent);
  row("base64 decoding alone", decode, kContent);
  row("SHA-256 alone", digest, kContent);
  fmt::print("written, read and checked: {:.3f} s, peak resident {}{}\n",
             write.seconds + parse.seconds + check.seconds,
             per_stage ? fmt::format("{:.0f} MiB", std::max({write.peak_mib, parse.peak_mib, check.peak_mib}))
                       : fmt::format("{:.0f} MiB (whole process)", resident("VmHWM:")),
             same ? "" : "  (checked bytes differ!)");
  return 0;
}

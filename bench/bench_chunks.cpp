// Cutting and hashing one large file: chunks::chunk (the whole-file SHA-256, the cut
// rule and every piece's SHA-256, in one pass) beside one plain SHA-256 pass of ours and
// the system's `sha256sum`, all over the same file while it sits in the page cache.
// The file (1 GiB of pseudo-random bytes unless a size in MiB is given) is made under
// the temporary folder and removed at the end. Prints a table; asserts nothing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/best_seconds.hpp"
#include "ingest/scanning/chunks.hpp"
#include "ingest/vetted.hpp"
#include "support/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using parimonde::bench::best_seconds;
using parimonde::support::Sha256;
namespace chunks = parimonde::ingest::chunks;

// Removes the file however the program ends its work.
struct TempFile {
  fs::path path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

bool fill(int fd, std::uint64_t bytes) {
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 0x243f6a8885a308d3ull;
  for (std::uint64_t done = 0; done < bytes;) {
    for (auto& w : block) {  // xorshift64*
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      w = x * 0x2545f4914f6cdd1dull;
    }
    const std::size_t n = std::min<std::uint64_t>(bytes - done, block.size() * 8);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) return false;
    done += n;
  }
  return true;
}

std::string sha256sum_of(const fs::path& path) {
  const std::string command = fmt::format("sha256sum '{}'", path.string());
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  char out[65] = {};
  const std::size_t n = std::fread(out, 1, 64, p);
  ::pclose(p);
  return std::string(out, n);
}

std::string plain_hash(const fs::path& path) {
  auto file = parimonde::ingest::open_ordinary(path);
  if (!file) return {};
  std::vector<std::byte> buffer(chunks::kReadBuffer);
  Sha256 hash;
  for (;;) {
    auto n = file->read_some(buffer);
    if (!n || *n == 0) break;
    hash.update(std::span(reinterpret_cast<const unsigned char*>(buffer.data()), *n));
  }
  return hash.hex();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t bytes = mib << 20;
  std::string pattern = (fs::temp_directory_path() / "parimonde-bench-chunks-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    std::fprintf(stderr, "cannot make a file under %s\n", fs::temp_directory_path().c_str());
    return 1;
  }
  TempFile temp{pattern};
  const bool filled = fill(fd, bytes);
  ::close(fd);
  if (!filled) {
    std::fprintf(stderr, "cannot write %llu bytes to %s\n", static_cast<unsigned long long>(bytes),
                 temp.path.c_str());
    return 1;
  }

  std::string reference = sha256sum_of(temp.path);  // also fills the page cache
  std::size_t pieces = 0;
  std::string whole, plain;
  // Alternating rounds, so that a change in the machine's load falls on every side; the
  // best of each, and the median of the rounds' chunk / sha256sum.
  constexpr int kRounds = 5;
  double t_sum = 1e300, t_plain = 1e300, t_chunk = 1e300;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const double s = best_seconds(1, [&] { reference = sha256sum_of(temp.path); });
    t_plain = std::min(t_plain, best_seconds(1, [&] { plain = plain_hash(temp.path); }));
    const double c = best_seconds(1, [&] {
      auto chunked = chunks::chunk(temp.path);
      if (chunked) {
        pieces = chunked->pieces.size();
        whole = chunked->whole;
      }
    });
    t_sum = std::min(t_sum, s);
    t_chunk = std::min(t_chunk, c);
    ratios.push_back(c / s);
  }
  std::ranges::sort(ratios);

  const double mb = static_cast<double>(bytes) / 1e6;
  fmt::print("file: {} MiB of pseudo-random bytes, {} pieces (mean {:.0f} bytes)\n", mib, pieces,
             pieces ? static_cast<double>(bytes) / pieces : 0.0);
  fmt::print("{:<44} {:>9} {:>9}\n", "pass (best of 5, alternating, file in the page cache)",
             "seconds", "MB/s");
  fmt::print("{:<44} {:>9.2f} {:>9.0f}\n", "sha256sum", t_sum, mb / t_sum);
  fmt::print("{:<44} {:>9.2f} {:>9.0f}\n", "one SHA-256 pass (OpenSSL)", t_plain, mb / t_plain);
  fmt::print("{:<44} {:>9.2f} {:>9.0f}\n", "chunks::chunk (whole + pieces + cuts)", t_chunk,
             mb / t_chunk);
  fmt::print("ratio chunk / sha256sum: {:.2f} (median of the rounds), {:.2f} (best times)\n",
             ratios[ratios.size() / 2], t_chunk / t_sum);
  if (whole != reference || plain != reference) {
    fmt::print("hashes differ: sha256sum {} ours {} {}\n", reference, whole, plain);
    return 1;
  }
  return 0;
}

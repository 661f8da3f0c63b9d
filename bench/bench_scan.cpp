// Scanning a folder beside `find -type f | xargs sha256sum` on the same folder: one folder
// of 10,000 small files (4 KiB each: text, Markdown, PNG pictures and other files) and one
// of 100 files of 50 MB. The scan reads at most 128 KiB of each file (and a picture's
// header); sha256sum reads every byte, so the two answer different questions and the table
// shows what a scan costs beside reading the folder whole. Both run with the folder in the
// page cache (each is run once before it is timed), seven times each, alternating. The
// folders are made under the temporary folder and removed at the end. Prints a table;
// asserts nothing.
//   bench_scan [small files] [large files] [MB a large file]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "bench/best_seconds.hpp"
#include "ingest/scanning/scan.hpp"

namespace {

namespace fs = std::filesystem;
using parimonde::bench::best_seconds;

// Removes the folder however the program ends its work.
struct TempFolder {
  fs::path path;
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

class Noise {
 public:
  void fill(std::vector<std::uint64_t>& block) {
    for (auto& w : block) {  // xorshift64*
      x_ ^= x_ >> 12;
      x_ ^= x_ << 25;
      x_ ^= x_ >> 27;
      w = x_ * 0x2545f4914f6cdd1dull;
    }
  }

 private:
  std::uint64_t x_ = 0x243f6a8885a308d3ull;
};

bool write_file(const fs::path& path, std::uint64_t bytes, Noise& noise, std::string_view head) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  bool ok = true;
  for (std::uint64_t done = 0; ok && done < bytes;) {
    noise.fill(block);
    auto* bytes_of = reinterpret_cast<char*>(block.data());
    if (done == 0) std::copy(head.begin(), head.end(), bytes_of);
    const std::size_t n = std::min<std::uint64_t>(bytes - done, block.size() * 8);
    ok = ::write(fd, bytes_of, n) == static_cast<ssize_t>(n);
    done += n;
  }
  return ::close(fd) == 0 && ok;
}

// A PNG signature and header chunk for a 640 x 480 picture.
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x02\x80\0\0\x01\xE0\x08\x02\0\0\0", 29);

bool make_small(const fs::path& folder, int count, Noise& noise) {
  const char* kinds[] = {"txt", "md", "png", "bin"};
  for (int i = 0; i < count; ++i) {
    const fs::path dir = folder / fmt::format("group-{:03}", i / 100);
    std::error_code ec;
    fs::create_directories(dir, ec);
    const char* ext = kinds[i % 4];
    const std::string head = std::string_view(ext) == "png" ? kPng : std::string();
    if (!write_file(dir / fmt::format("file_{:05}.{}", i, ext), 4096, noise, head)) return false;
  }
  return true;
}

bool make_large(const fs::path& folder, int count, std::uint64_t bytes, Noise& noise) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (int i = 0; i < count; ++i)
    if (!write_file(folder / fmt::format("take-{:03}.bin", i), bytes, noise, {})) return false;
  return true;
}

struct Row {
  std::string what;
  std::uint64_t files = 0, bytes = 0;
  double scan = 1e300, sum = 1e300;  // the best of the runs
  double ratio = 0;                  // the median of the pairs' scan / sha256sum
};

constexpr int kPairs = 7;

Row measure(const std::string& what, const fs::path& folder) {
  Row row{what};
  const std::string command = fmt::format(
      "cd '{}' && find . -type f -print0 | xargs -0 sha256sum > /dev/null", folder.string());
  auto scan = [&] {
    auto report = parimonde::ingest::scan_folder(folder);
    if (report) {
      row.files = report->files.size();
      row.bytes = 0;
      for (const auto& f : report->files) row.bytes += f.size;
    }
  };
  auto sum = [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sha256sum failed\n");
  };
  scan();
  sum();  // both once first, so each is timed from the page cache
  // Alternating, so that a change in the machine's load falls on both sides of a pair.
  std::vector<double> ratios;
  for (int i = 0; i < kPairs; ++i) {
    const double a = best_seconds(1, scan), b = best_seconds(1, sum);
    row.scan = std::min(row.scan, a);
    row.sum = std::min(row.sum, b);
    ratios.push_back(a / b);
  }
  std::ranges::sort(ratios);
  row.ratio = ratios[ratios.size() / 2];
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 100;
  const std::uint64_t large_bytes =
      (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 50) * 1'000'000;
  std::string pattern = (fs::temp_directory_path() / "parimonde-bench-scan-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a folder under %s\n", fs::temp_directory_path().c_str());
    return 1;
  }
  TempFolder temp{pattern};
  Noise noise;
  if (!make_small(temp.path / "small", small, noise) ||
      !make_large(temp.path / "large", large, large_bytes, noise)) {
    std::fprintf(stderr, "cannot write the folders under %s\n", temp.path.c_str());
    return 1;
  }

  const Row rows[] = {measure(fmt::format("{} files of 4 KiB", small), temp.path / "small"),
                      measure(fmt::format("{} files of {} MB", large, large_bytes / 1'000'000),
                              temp.path / "large")};
  std::printf("best of %d runs each, alternating; x sha256sum is the median of the pairs' ratios\n",
              kPairs);
  std::printf("%-24s %10s %12s %14s %12s %14s %12s %12s\n", "folder", "MB", "scan s",
              "scan files/s", "scan MB/s", "sha256sum s", "sha256sum MB/s", "x sha256sum");
  for (const Row& r : rows) {
    const double mb = static_cast<double>(r.bytes) / 1e6;
    std::printf("%-24s %10.1f %12.3f %14.0f %12.0f %14.3f %12.0f %12.2f\n", r.what.c_str(), mb,
                r.scan, r.files / r.scan, mb / r.scan, r.sum, mb / r.sum, r.ratio);
  }
  std::printf("(sha256sum files/s: %.0f and %.0f)\n", rows[0].files / rows[0].sum,
              rows[1].files / rows[1].sum);
  return 0;
}

// Reading a 1-megapixel page of text (1000 × 1000 pixels, 40 lines of 14-pixel DejaVu Sans,
// drawn by cairo) with the text recogniser, on one thread and on four threads sharing the
// one engine, beside the system's `tesseract` on the same picture (one process at a time,
// then four at once, each on one thread). Prints pages a second, processor seconds a page (less swayed by other
// work on the machine) and the share of the drawn words each read back; asserts nothing.
// Needs the installed models (scripts/ocr-runtime.sh) or PARIMONDE_MODELS, and
// tesseract-ocr (and /usr/bin/time, for its peak) for its rows.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/recogniser.hpp"
#include "ingest/tests/rendered_text.hpp"

namespace {

namespace fs = std::filesystem;
using parimonde::ingest::Paddle;

constexpr int kPages = 4;  // readings a row

const char* const kBody[] = {"Section 4.2 of the agreement sets the monthly fee at 1,250.00 EUR,",
                             "payable on the first working day of each month by bank transfer.",
                             "Late payments accrue interest at 3.5% per year over the base rate,",
                             "and the supplier may suspend service after 30 days of arrears."};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The share of the drawn words read back in order (longest common subsequence).
double word_share(const std::string& read, const std::string& drawn) {
  const auto a = words(read), b = words(drawn);
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      d[i][j] = a[i - 1] == b[j - 1] ? d[i - 1][j - 1] + 1 : std::max(d[i - 1][j], d[i][j - 1]);
  return b.empty() ? 0 : static_cast<double>(d[a.size()][b.size()]) / static_cast<double>(b.size());
}

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peak_mib(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return u.ru_maxrss / 1024;
}

struct Rate {
  double pages_per_second = 0;
  double cpu_per_page = 0;
};

// kPages readings spread over `threads` threads; `who` says whose processor time counts.
template <class Read>
Rate rate(int threads, int who, Read&& read) {
  const double cpu = cpu_seconds(who);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int p = t; p < kPages; p += threads) read();
    });
  for (auto& th : pool) th.join();
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {kPages / took, (cpu_seconds(who) - cpu) / kPages};
}

void row(const std::string& reader, const Rate& r, double share) {
  fmt::print("{:<40} {:>9.2f} {:>11.2f} {:>11.1f}%\n", reader, r.pages_per_second, r.cpu_per_page,
             100 * share);
  std::fflush(stdout);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main() {
  if (!std::getenv("PARIMONDE_MODELS"))
    ::setenv("PARIMONDE_MODELS", parimonde::ingest::installed_models().c_str(), 1);
  std::vector<std::string> lines;
  std::string drawn;
  for (int i = 0; i < 40; ++i) {
    lines.push_back(kBody[i % 4]);
    drawn += lines.back() + "\n";
  }
  namespace testing = parimonde::ingest::testing;
  const std::string png = testing::rendered_text(
      lines,
      {.width = 1000, .height = 1000, .size = 14, .left = 20, .top = 10, .leading = 24.0 / 14});

  const auto start = std::chrono::steady_clock::now();
  const auto engine = Paddle::shared();
  if (!engine) {
    fmt::print(stderr, "{}\n", engine.error());
    return 1;
  }
  const double build =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string text = (*engine)->read_page(png, 1).value().text;
  const double ours = word_share(text, drawn);

  fmt::print(
      "OCR of a 1000 x 1000 page, {} lines, {} words; {} hardware threads; engine built "
      "in {:.2f} s\n",
      lines.size(), words(drawn).size(), std::thread::hardware_concurrency(), build);
  fmt::print("{:<40} {:>9} {:>11} {:>12}\n", "reader", "pages/s", "cpu s/page", "words right");
  const auto read = [&] { (*engine)->read_page(png, 1); };
  row("recogniser, one thread", rate(1, RUSAGE_SELF, read), ours);
  const long one_page = peak_mib(RUSAGE_SELF);
  row("recogniser, four threads, one engine", rate(4, RUSAGE_SELF, read), ours);
  const long four_pages = peak_mib(RUSAGE_SELF);

  // tesseract on the same picture, through files in a private folder.
  std::string folder = (fs::temp_directory_path() / "parimonde-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 0;
  const fs::path dir = folder;
  std::ofstream(dir / "page.png", std::ios::binary) << png;
  std::atomic<int> runs{0};
  const auto tesseract = [&] {
    const std::string command =
        fmt::format("OMP_THREAD_LIMIT=1 /usr/bin/time -f %M -o {} tesseract {} {} -l eng "
                    ">/dev/null 2>&1",
                    (dir / fmt::format("peak{}", runs.load())).string(),
                    (dir / "page.png").string(),
                    (dir / fmt::format("out{}", runs++)).string());
    return std::system(command.c_str()) == 0;
  };
  if (tesseract()) {
    const double theirs = word_share(slurp(dir / "out0.txt"), drawn);
    row("tesseract, one process at a time", rate(1, RUSAGE_CHILDREN, tesseract), theirs);
    row("tesseract, four processes at once", rate(4, RUSAGE_CHILDREN, tesseract), theirs);
  } else {
    fmt::print("tesseract is not installed; its rows are left out\n");
  }
  long theirs_peak = 0;
  for (int i = 0; i < runs; ++i)
    theirs_peak = std::max(theirs_peak, std::atol(slurp(dir / fmt::format("peak{}", i)).c_str()));
  fmt::print(
      "peak resident: recogniser {} MiB with one page, {} MiB with four side by side (this "
      "process, engine included); tesseract {} MiB (largest run)\n",
      one_page, four_pages, theirs_peak / 1024);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

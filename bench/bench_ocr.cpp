// The text recogniser beside the system's `tesseract` (English, one thread a process) on
// the same page pictures: 1000 × 1000 pixels, 40 lines of 14-pixel DejaVu Sans drawn by
// cairo, each page its own text. Both are timed as whole processes, set-up included, in
// turns (ours, theirs, ours, ...) so that a drift of the machine's speed falls on both:
//   one core   ours reading the pages in one process, tesseract one process a page, one
//              after another, both held to the same core;
//   all cores  ours reading the pages side by side in one process, against as many
//              tesseract processes at once as there are cores this program may use;
//   peaks      ours with one page and with several pages read side by side.
// Pages a second are the medians of the rounds; a peak is the largest resident size of one
// process (getrusage of the children). The words right are the share of the drawn words
// read back in order; the characters right, one less the edit distance over the drawn length.
// Asserts nothing. Needs the installed models (scripts/ocr-runtime.sh) or PARIMONDE_MODELS,
// and tesseract-ocr with tesseract-ocr-eng for the peer's rows.
// Ours keeps its rewritten models beside the pages, made by first starts before the
// rounds. The timeline reads the pages side by side, at a first start and a later one, and
// tells, from the process's start, when each step of loading ended, when each page was let
// in to detect, detected, had its lines read and was done, and how many cores the process
// kept busy in each tenth of a second.
//   bench_ocr [rounds]
//   bench_ocr timeline [SIDE_BY_SIDE]
//   bench_ocr read SIDE_BY_SIDE PICTURE...       (the child: writes PICTURE.txt beside each)
//   bench_ocr read-timeline SIDE_BY_SIDE PICTURE...   (the same, printing its timeline)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ingest/pictures/models_folder.hpp"
#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/recogniser.hpp"
#include "ocr_accuracy.hpp"
#include "ocr_pages.hpp"

namespace {

namespace fs = std::filesystem;
using parimonde::bench::character_share;
using parimonde::bench::word_share;
using parimonde::ingest::Paddle;

constexpr int kOneCorePages = 3;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seconds since this process started (to the kernel's 10 ms of a start time).
double since_start() {
  static const double started = [] {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }  // field 22: the start, in clock ticks after boot
    return std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }();
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started;
}

long resident_mib() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE) / (1 << 20);
}

// The process's processor seconds so far.
double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Moment {
  double at;
  long page;  // -1: not a page's
  std::string what;
};

struct Timeline {
  std::mutex mutex;
  std::vector<Moment> moments;
  std::vector<double> busy;    // cores, a tenth of a second each
  std::vector<long> resident;  // MiB, at the end of each
};
Timeline timeline;
thread_local long current_page = -1;

void note(std::string_view what) {
  const double at = since_start();
  const std::lock_guard lock(timeline.mutex);
  timeline.moments.push_back({at, current_page, std::string(what)});
}

void print_timeline(std::size_t pages) {
  const std::lock_guard lock(timeline.mutex);
  fmt::print("from the process's start, s\n");
  const auto of_page = [](std::string_view what) {
    for (auto w : {"page begun", "detection let in", "detected", "lines read", "page done"})
      if (what == w) return true;
    return false;
  };
  for (const auto& m : timeline.moments)
    if (!of_page(m.what))
      fmt::print("  {:<34} {:6.3f}{}\n", m.what, m.at,
                 m.page < 0 ? "" : fmt::format("  (while reading page {})", m.page));
  const auto first_last = [&](std::string_view what) {
    double lo = 1e9, hi = 0;
    for (const auto& m : timeline.moments)
      if (m.page >= 0 && m.what == what) lo = std::min(lo, m.at), hi = std::max(hi, m.at);
    fmt::print("  {:<34} {:6.3f} to {:6.3f}\n", what, lo, hi);
  };
  for (auto what : {"page begun", "detection let in", "detected", "lines read", "page done"})
    first_last(what);
  fmt::print("each page: begun, let in, detected, lines read, done\n");
  for (std::size_t p = 0; p < pages; ++p) {
    std::string row;
    for (const auto& m : timeline.moments)
      if (m.page == static_cast<long>(p) && of_page(m.what)) row += fmt::format(" {:6.3f}", m.at);
    fmt::print("  page {:>2}{}\n", p, row);
  }
  std::string busy, resident;
  for (double b : timeline.busy) busy += fmt::format(" {:.1f}", b);
  for (long r : timeline.resident) resident += fmt::format(" {}", r);
  fmt::print("cores busy, a tenth of a second each:{}\n", busy);
  fmt::print("resident MiB at the end of each:{}\n", resident);
}

// The child: reads the pictures with `side` threads sharing the process's one engine.
int read_pictures(std::size_t side, const std::vector<fs::path>& pictures, bool timed) {
  std::atomic<bool> done{false};
  std::jthread sampler;
  if (timed) {
    parimonde::ingest::watch_moments(note);
    sampler = std::jthread([&] {
      double cpu = cpu_seconds();
      for (auto tick = std::chrono::steady_clock::now(); !done;) {
        tick += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(tick);
        const double now = cpu_seconds();
        const std::lock_guard lock(timeline.mutex);
        timeline.busy.push_back((now - cpu) / 0.1);
        timeline.resident.push_back(resident_mib());
        cpu = now;
      }
    });
  }
  const auto engine = Paddle::shared();
  if (!engine) {
    fmt::print(stderr, "{}\n", engine.error());
    return 1;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next++) < pictures.size();) {
      current_page = static_cast<long>(i);
      if (timed) note("page begun");
      const auto read = (*engine)->read_page(slurp(pictures[i]), 1);
      if (timed) note("page done");
      current_page = -1;
      if (!read) failed = true;
      std::ofstream(fs::path(pictures[i].string() + ".txt")) << (read ? read->text : "");
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < std::min(side, pictures.size()); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  done = true;
  if (sampler.joinable()) sampler.join();
  if (timed) print_timeline(pictures.size());
  return failed ? 1 : 0;
}

struct Command {
  std::vector<std::string> args;
  std::vector<int> cores;  // empty: wherever the parent may run
};

struct Finished {
  double seconds = 0;
  double cpu = 0;
  long peak_kib = 0;  // the largest child
  bool ok = true;
};

pid_t start(const Command& c) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!c.cores.empty()) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : c.cores) CPU_SET(core, &set);
    ::sched_setaffinity(0, sizeof set, &set);
  }
  ::setenv("OMP_THREAD_LIMIT", "1", 1);  // tesseract's own threads
  std::vector<char*> argv;
  for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Runs the commands with at most `at_once` of them alive, each started as one ends.
Finished run(const std::vector<Command>& commands, std::size_t at_once) {
  Finished f;
  const auto began = std::chrono::steady_clock::now();
  std::size_t next = 0, alive = 0;
  while (next < commands.size() || alive > 0) {
    while (alive < at_once && next < commands.size()) {
      if (start(commands[next++]) < 0) {
        f.ok = false;
        continue;
      }
      ++alive;
    }
    int status = 0;
    rusage u{};
    if (::wait4(-1, &status, 0, &u) < 0) break;
    --alive;
    f.ok = f.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    f.cpu += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    f.peak_kib = std::max(f.peak_kib, u.ru_maxrss);
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return f;
}

std::vector<int> cores_here() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Accuracy {
  double words = 0, characters = 0;  // shares of the drawn text, averaged over the pages
};

// Ours and theirs over the same pages, in turns.
struct Pair {
  std::vector<double> ours, theirs;   // pages a second, one a round
  double our_cpu = 0, their_cpu = 0;  // processor seconds a page, over all rounds
  long our_peak = 0, their_peak = 0;  // KiB
  bool ok = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("PARIMONDE_MODELS"))
    ::setenv("PARIMONDE_MODELS", parimonde::ingest::installed_models().c_str(), 1);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc >= 4 && (mode == "read" || mode == "read-timeline")) {
    // Kept beside the pictures, as the program keeps them in the user's cache folder.
    parimonde::ingest::set_model_cache(fs::path(argv[3]).parent_path() / "cache");
    return read_pictures(std::max(1, std::atoi(argv[2])), {argv + 3, argv + argc},
                         mode == "read-timeline");
  }
  const bool timeline_only = mode == "timeline";
  const int rounds = argc > 1 && !timeline_only ? std::max(1, std::atoi(argv[1])) : 3;

  const std::vector<int> cores = cores_here();
  const std::size_t all = std::max<std::size_t>(1, cores.size());
  const std::size_t pages = std::max<std::size_t>(all, kOneCorePages);

  std::string folder = (fs::temp_directory_path() / "parimonde-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  const fs::path dir = folder;
  std::vector<fs::path> pictures;
  std::vector<std::string> drawn;
  for (std::size_t p = 0; p < pages; ++p) {
    auto page = parimonde::bench::ocr_page(p);
    pictures.push_back(dir / fmt::format("page{}.png", p));
    std::ofstream(pictures.back(), std::ios::binary) << page.png;
    drawn.push_back(std::move(page.text));
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto ours = [&](std::size_t side, std::size_t count, std::vector<int> on) {
    Command c{{self, "read", std::to_string(side)}, std::move(on)};
    for (std::size_t p = 0; p < count; ++p) c.args.push_back(pictures[p].string());
    return std::vector<Command>{c};
  };
  const auto theirs = [&](std::size_t count, std::vector<int> on) {
    std::vector<Command> list;
    for (std::size_t p = 0; p < count; ++p)
      list.push_back(
          {{"tesseract", pictures[p].string(), pictures[p].string() + ".tess", "-l", "eng"}, on});
    return list;
  };
  if (timeline_only) {
    const std::size_t side = argc > 2 ? std::clamp<std::size_t>(std::atoi(argv[2]), 1, pages) : all;
    std::vector<std::string> args{self, "read-timeline", std::to_string(side)};
    for (std::size_t p = 0; p < side; ++p) args.push_back(pictures[p].string());
    int status = 0;
    for (auto start : {"the first start, making the rewritten models it keeps", "a later start"}) {
      fmt::print("{} pages side by side, {}\n", side, start);
      std::fflush(stdout);
      if (const pid_t pid = ::fork(); pid == 0) {
        std::vector<char*> argv_child;
        for (auto& a : args) argv_child.push_back(a.data());
        argv_child.push_back(nullptr);
        ::execv(argv_child[0], argv_child.data());
        ::_exit(127);
      } else if (pid < 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
                 WEXITSTATUS(status) != 0) {
        status = 1;
        break;
      }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status == 0 ? 0 : 1;
  }
  const bool peer = run(theirs(1, {}), 1).ok;
  // The first starts make the models the program keeps, on one core and on all of them
  // with pages side by side; the rounds start as every later one does.
  const std::vector<int> one{cores.empty() ? 0 : cores.front()};
  run(ours(1, 1, one), 1);
  run(ours(std::min<std::size_t>(3, all), std::min<std::size_t>(3, all), {}), 1);

  const auto share = [&](std::size_t count, std::string_view suffix) {
    Accuracy sum;
    for (std::size_t p = 0; p < count; ++p) {
      const std::string read = slurp(pictures[p].string() + std::string(suffix));
      sum.words += word_share(read, drawn[p]) / static_cast<double>(count);
      sum.characters += character_share(read, drawn[p]) / static_cast<double>(count);
    }
    return sum;
  };
  const auto pair = [&](std::size_t count, const std::vector<Command>& a, std::size_t a_at_once,
                        const std::vector<Command>& b, std::size_t b_at_once) {
    Pair out;
    for (int r = 0; r < rounds; ++r) {
      const Finished x = run(a, a_at_once);
      out.ours.push_back(static_cast<double>(count) / x.seconds);
      out.our_cpu += x.cpu / static_cast<double>(count * rounds);
      out.our_peak = std::max(out.our_peak, x.peak_kib);
      out.ok = out.ok && x.ok;
      if (!peer) continue;
      const Finished y = run(b, b_at_once);
      out.theirs.push_back(static_cast<double>(count) / y.seconds);
      out.their_cpu += y.cpu / static_cast<double>(count * rounds);
      out.their_peak = std::max(out.their_peak, y.peak_kib);
    }
    return out;
  };

  fmt::print(
      "OCR of 1000 x 1000 pages of {} lines; {} cores this program may use; {} rounds, ours "
      "and tesseract in turns; whole processes, set-up included\n",
      parimonde::bench::kOcrPageLines, all, rounds);
  if (!peer) fmt::print("tesseract is not installed; its rows are left out\n");
  fmt::print("{:<44} {:>9} {:>11} {:>9} {:>7} {:>7}\n", "reader", "pages/s", "cpu s/page",
             "peak MiB", "words", "chars");
  const auto row = [](std::string_view who, const std::vector<double>& rates, double cpu, long peak,
                      Accuracy right) {
    fmt::print("{:<44} {:>9.2f} {:>11.2f} {:>9} {:>6.1f}% {:>6.2f}%\n", who, median(rates), cpu,
               peak / 1024, 100 * right.words, 100 * right.characters);
    std::fflush(stdout);
  };
  const Pair single =
      pair(kOneCorePages, ours(1, kOneCorePages, one), 1, theirs(kOneCorePages, one), 1);
  row("recogniser, one core", single.ours, single.our_cpu, single.our_peak,
      share(kOneCorePages, ".txt"));
  if (peer)
    row("tesseract, one core, a process a page", single.theirs, single.their_cpu, single.their_peak,
        share(kOneCorePages, ".tess.txt"));

  const Pair every = pair(all, ours(all, all, {}), 1, theirs(all, {}), all);
  row(fmt::format("recogniser, {} pages side by side", all), every.ours, every.our_cpu,
      every.our_peak, share(all, ".txt"));
  if (peer)
    row(fmt::format("tesseract, {} processes at once", all), every.theirs, every.their_cpu,
        every.their_peak, share(all, ".tess.txt"));

  // Peaks: what one page costs, and what each page read beside it adds.
  std::vector<std::size_t> sides{1, 2, 4};
  if (all > 4) sides.push_back(all);
  std::string peaks;
  long first = 0;
  for (std::size_t side : sides) {
    if (side > pages) break;
    const Finished f = run(ours(side, side, {}), 1);
    if (side == 1) first = f.peak_kib;
    peaks +=
        fmt::format("{}{} side by side {} MiB", peaks.empty() ? "" : ", ", side, f.peak_kib / 1024);
    if (side > 1)
      peaks += fmt::format(" (+{} MiB a page)",
                           (f.peak_kib - first) / 1024 / static_cast<long>(side - 1));
  }
  fmt::print("recogniser peaks: {}\n", peaks);
  if (peer && !single.theirs.empty() && !every.theirs.empty())
    fmt::print("ours / tesseract, pages a second: one core {:.2f}, all cores {:.2f}\n",
               median(single.ours) / median(single.theirs),
               median(every.ours) / median(every.theirs));
  if (!single.ok || !every.ok) fmt::print("some readings failed\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

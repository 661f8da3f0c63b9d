// Importing a folder as "ingest_folder" does it, flat, every file a candidate: a generated
// folder of 1,000 pictures (PNG headers over 200 KB of noise each, so the fingerprint reads
// its full 128 KiB) and one of 200 text documents (four paragraphs each). For each: the
// scan, the first import (all created, one commit), a second scan and import with nothing
// changed (all unchanged, no commit), one with every tenth file edited, and the decision
// view after it. No OCR. A plain program printing a table of milliseconds, one run each
// (the first import of a folder can only happen once).
//
// Then a folder of N empty files (a decision of N candidates nobody has judged: 10,000,
// then 100,000), each in a process of its own since the peak memory never falls, or
// alone with "--empty=N": the scan, the import, the view after it with its JSON text and
// the process's peak memory after each.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "apps/desktop/importing/folder_import.hpp"
#include "bench/peak_memory.hpp"
#include "bench/split_mix.hpp"
#include "ingest/scanning/scan.hpp"
#include "store/candidates.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "store/workspaces.hpp"
#include "support/testing/temp_folder.hpp"

namespace {

using namespace parimonde;
namespace fs = std::filesystem;

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "set-up failed: %s\n", what);
  std::exit(1);
}

std::string picture(std::uint64_t seed) {
  // Signature and an IHDR of 640 x 480: what the size reader looks at.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02\0\0\0\0\0\0\0",
                    33);
  bytes.reserve(200 * 1024);
  bench::SplitMix rng{seed};
  while (bytes.size() < 200 * 1024) {
    const std::uint64_t w = rng.next();
    bytes.append(reinterpret_cast<const char*>(&w), sizeof w);
  }
  return bytes;
}

std::string document(std::size_t k, int edit) {
  std::string text;
  for (int p = 0; p < 4; ++p) {
    if (p > 0) text += "\n\n";
    text += fmt::format(
        "House {} paragraph {}: a garden to the south, three bedrooms, a kitchen facing the "
        "lane, {} minutes from the station, and a price agreed in spring{}.",
        k, p, 5 + (k + p) % 40, edit ? " after the survey" : "");
  }
  return text;
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  must(bool(out), "write");
}

double time_ms(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct Row {
  double scan = 0, import = 0;
  desktop::importing::IngestReport report;
};

Row import(desktop::GuardedStore& store, const fs::path& folder, const std::string& decision) {
  Row row;
  ingest::ScanReport scan;
  row.scan = time_ms([&] {
    auto scanned = ingest::scan_folder(folder);
    must(bool(scanned), "scan");
    scan = std::move(*scanned);
  });
  row.import = time_ms([&] {
    auto lock = store.lock();
    must(bool(lock), "lock");
    auto report =
        desktop::importing::import_with_recognised(**lock, decision, scan, {}, {}, std::nullopt);
    must(bool(report), "import");
    row.report = std::move(*report);
  });
  return row;
}

// A workspace in `tmp` with the one decision "d", ranking all.
store::Store workspace_with_decision(const support::testing::TempFolder& tmp) {
  auto opened = store::Store::open(tmp.file("workspace.parim"));
  must(bool(opened), "open");
  must(bool(store::Workspaces(*opened).insert_first_workspace()), "workspace");
  must(bool(opened->connection().execute(
           "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
           "VALUES ('d', 'ws-default', 'Bench', '{\"goal\":\"rank_all\"}', 1)")),
       "decision");
  return std::move(*opened);
}

void run(const char* what, std::size_t n, const std::function<std::string(std::size_t, int)>& file,
         const char* extension) {
  support::testing::TempFolder tmp;
  const fs::path folder = tmp.path() / "material";
  fs::create_directories(folder);
  for (std::size_t k = 0; k < n; ++k)
    write(folder / fmt::format("item {:04}.{}", k, extension), file(k, 0));
  desktop::GuardedStore store(workspace_with_decision(tmp));

  const auto print = [&](const char* step, const Row& r) {
    std::printf("%-24s | %-14s | %8.1f | %9.1f | %7llu | %9llu | %7llu\n", what, step, r.scan,
                r.import, static_cast<unsigned long long>(r.report.created),
                static_cast<unsigned long long>(r.report.unchanged),
                static_cast<unsigned long long>(r.report.updated));
  };
  print("first import", import(store, folder, "d"));
  print("nothing changed", import(store, folder, "d"));
  for (std::size_t k = 0; k < n; k += 10)
    write(folder / fmt::format("item {:04}.{}", k, extension), file(k, 1));
  print("a tenth edited", import(store, folder, "d"));
  const double view =
      time_ms([&] { must(bool(desktop::decisions::decision_view(store, "d")), "view"); });
  std::printf("%-24s | %-14s | %8s | %9.1f |\n", what, "decision view", "", view);
}

void empty_files(std::size_t n) {
  support::testing::TempFolder tmp;
  const fs::path folder = tmp.path() / "material";
  fs::create_directories(folder);
  for (std::size_t k = 0; k < n; ++k) write(folder / fmt::format("file {:06}.txt", k), "");
  desktop::GuardedStore store(workspace_with_decision(tmp));
  std::printf("%zu empty files, flat: milliseconds, and peak memory in MiB after each step\n", n);
  const double before = bench::peak_mib();
  const Row row = import(store, folder, "d");
  std::printf("scan %.1f | import %.1f (created %llu) | peak %.0f MiB (%.0f before)\n", row.scan,
              row.import, static_cast<unsigned long long>(row.report.created), bench::peak_mib(),
              before);
  std::optional<desktop::decisions::DecisionView> view;
  const double built = time_ms([&] {
    auto read = desktop::decisions::decision_view(store, "d");
    must(bool(read), "view");
    view = std::move(*read);
  });
  std::string text;
  const double written = time_ms([&] { text = desktop::decisions::json_text(*view); });
  // Written again, as after a change that left the candidates as they were: the best of five.
  double again = written;
  for (int k = 0; k < 5; ++k)
    again = std::min(again, time_ms([&] { text = desktop::decisions::json_text(*view); }));
  // The view again, of the decision unchanged.
  const double unchanged = time_ms([&] {
    auto read = desktop::decisions::decision_view(store, "d");
    must(bool(read), "view");
  });
  std::printf(
      "decision view %.1f, again %.1f, its JSON %.1f, again %.1f (%.2f MB) | peak %.0f MiB\n",
      built, unchanged, written, again, static_cast<double>(text.size()) / 1e6, bench::peak_mib());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]).starts_with("--empty=")) {
    empty_files(std::stoul(std::string(std::string_view(argv[1]).substr(8))));
    return 0;
  }
  std::puts("folder import (flat), milliseconds");
  std::puts(
      "folder                   | step           |     scan |    import | created | unchanged | "
      "updated");
  run(
      "1,000 pictures", 1000, [](std::size_t k, int edit) { return picture(k * 2 + edit + 1); },
      "png");
  run("200 text documents", 200, document, "txt");
  // Each folder of empty files in a process of its own, for its own peak.
  for (const char* n : {"10000", "100000"}) {
    std::fflush(stdout);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const pid_t child = fork();
    if (child == 0) {
      execl(self.c_str(), self.c_str(), (std::string("--empty=") + n).c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return 1;
  }
  return 0;
}

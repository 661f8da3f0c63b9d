// Reading the text of PDF files: from_pdf (the stream guard, the page texts with their
// layout and headings, the join and the page pictures) beside poppler's own `pdftotext` on
// the same file, nine runs each, alternating, the file in the page cache (the table gives
// the best time of each side and the median of the nine pairs' ratios). The files
// are a generated 500-page PDF (pages of 40 lines of DejaVu Sans, a section heading on every
// fifth page, made by cairo) and the PDF manuals that Debian packages install, unpacked;
// all of them under the temporary folder, removed at the end. Prints a table; asserts
// nothing. Arguments name other PDF files to read instead of the manuals.
#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ingest/documents/pdf_guard.hpp"
#include "ingest/documents/pdf_reader.hpp"

namespace {

namespace fs = std::filesystem;

struct TempFile {
  fs::path path;
  explicit TempFile(fs::path p) : path(std::move(p)) {}
  TempFile(TempFile&& other) noexcept : path(std::exchange(other.path, {})) {}
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

void make_pdf(const fs::path& to, int pages) {
  auto* surface = cairo_pdf_surface_create(to.c_str(), 612, 792);
  auto* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (int p = 0; p < pages; ++p) {
    double top = 60;
    auto line = [&](const std::string& text, double size) {
      cairo_set_font_size(cr, size);
      cairo_move_to(cr, 60, top);
      cairo_show_text(cr, text.c_str());
      top += size * 1.6;
    };
    if (p == 0) line("A Generated Report", 20);
    if (p % 5 == 0) line(fmt::format("Section number {}", p / 5 + 1), 14);
    for (int i = 0; i < 40; ++i)
      line(fmt::format("Line {} of page {}: the quick brown fox jumps over the lazy dog again.",
                       i + 1, p + 1),
           10);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// Processor seconds of this process and of its finished children.
double cpu_seconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

// The best wall-clock and the best processor time of `runs` runs; the processor time is the
// steadier figure on a busy machine.
template <class F>
std::pair<double, double> best_seconds(int runs, F&& f) {
  double wall = 1e300, cpu = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    wall = std::min(
        wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu = std::min(cpu, cpu_seconds() - cpu_start);
  }
  return {wall, cpu};
}

// The manuals as Debian ships them, compressed; the ones installed here are unpacked.
constexpr const char* kManuals[] = {
    "/usr/share/doc/valgrind/valgrind_manual.pdf.gz",
    "/usr/share/doc/gnucobol3/gnucobol.pdf.gz",
    "/usr/share/doc/liblcms2-dev/LittleCMS2.14 API.pdf.gz",
};

// The median of the values, the upper middle one for an even count.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

constexpr int kPairs = 9;

void compare(const fs::path& pdf, const std::string& label) {
  const auto quoted = "'" + pdf.string() + "'";
  const auto pdftotext = "pdftotext " + quoted + " /dev/null 2>/dev/null";
  if (std::system(pdftotext.c_str()) != 0) {
    std::fprintf(stderr, "pdftotext (poppler-utils) could not read %s\n", pdf.c_str());
    return;
  }
  std::size_t bytes = 0;
  std::pair<double, double> ours{1e300, 1e300}, guard{1e300, 1e300}, theirs{1e300, 1e300};
  auto keep = [](std::pair<double, double>& best, std::pair<double, double> t) {
    best = {std::min(best.first, t.first), std::min(best.second, t.second)};
  };
  // Each pair of runs one after the other gives a ratio; their median stands when the
  // machine's load drifts, which moves the best times of either side on its own.
  std::vector<double> wall_ratios, cpu_ratios, guard_ratios;
  for (int run = 0; run < kPairs; ++run) {
    const auto a = best_seconds(1, [&] { bytes = parimonde::ingest::from_pdf(pdf).text.size(); });
    const auto b = best_seconds(1, [&] { (void)std::system(pdftotext.c_str()); });
    const auto g = best_seconds(1, [&] { parimonde::ingest::guard_pdf_streams(pdf); });
    keep(ours, a);
    keep(theirs, b);
    keep(guard, g);
    wall_ratios.push_back(a.first / b.first);
    cpu_ratios.push_back(a.second / b.second);
    guard_ratios.push_back(g.second / b.second);
  }
  auto row = [&](const std::string& what, std::pair<double, double> t, double wall_ratio,
                 double cpu_ratio) {
    fmt::print("{:<44} {:>9.3f} {:>11.2f} {:>9.3f} {:>11.2f}\n", what, t.first, wall_ratio,
               t.second, cpu_ratio);
  };
  row(label + ": from_pdf", ours, median(wall_ratios), median(cpu_ratios));
  row("  of which the stream guard", guard, guard.first / theirs.first, median(guard_ratios));
  row("  pdftotext", theirs, 1, 1);
  fmt::print("  file {:.1f} MB, text {} bytes\n", fs::file_size(pdf) / 1e6, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const auto temp = fs::temp_directory_path();
  std::vector<TempFile> made;
  std::vector<std::pair<fs::path, std::string>> files;
  made.emplace_back(temp / fmt::format("parimonde-bench-{}.pdf", ::getpid()));
  make_pdf(made.back().path, 500);
  files.emplace_back(made.back().path, "generated, 500 pages");
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i], fs::path(argv[i]).filename());
  } else {
    for (const char* manual : kManuals) {
      if (!fs::exists(manual)) continue;
      const fs::path packed(manual);
      made.emplace_back(temp /
                        fmt::format("parimonde-bench-{}-{}", ::getpid(), packed.stem().string()));
      const auto unpack = fmt::format("gzip -dc '{}' > '{}'", manual, made.back().path.string());
      if (std::system(unpack.c_str()) != 0) continue;
      files.emplace_back(made.back().path, packed.stem().string());
    }
  }
  fmt::print("best of {} runs each, alternating; x pdftotext is the median of the {} pairs' ratios\n",
             kPairs, kPairs);
  fmt::print("{:<44} {:>9} {:>11} {:>9} {:>11}\n", "what", "wall s", "x pdftotext", "cpu s",
             "x pdftotext");
  for (const auto& [path, label] : files) compare(path, label);
}

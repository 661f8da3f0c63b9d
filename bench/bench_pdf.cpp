// Reading the text of a generated 500-page PDF: from_pdf (the stream guard, the page texts
// with their layout and headings, the join and the page pictures) beside poppler's own
// `pdftotext` on the same file, best of five runs each, the file in the page cache. The
// file (pages of 40 lines of DejaVu Sans, a section heading on every fifth page) is made
// under the temporary folder by cairo and removed at the end. Prints a table; asserts
// nothing. An argument sets the page count.
#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "ingest/documents/pdf_guard.hpp"
#include "ingest/documents/pdf_reader.hpp"

namespace {

namespace fs = std::filesystem;

struct TempFile {
  fs::path path;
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

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 500;
  TempFile pdf{fs::temp_directory_path() / fmt::format("parimonde-bench-{}.pdf", ::getpid())};
  make_pdf(pdf.path, pages);
  const auto quoted = "'" + pdf.path.string() + "'";
  if (std::system(("pdftotext " + quoted + " /dev/null").c_str()) != 0) {
    std::fprintf(stderr, "pdftotext (poppler-utils) could not read the file\n");
    return 1;
  }
  std::size_t bytes = 0;
  const auto ours =
      best_seconds(5, [&] { bytes = parimonde::ingest::from_pdf(pdf.path).text.size(); });
  const auto guard = best_seconds(5, [&] { parimonde::ingest::guard_pdf_streams(pdf.path); });
  const auto theirs =
      best_seconds(5, [&] { (void)std::system(("pdftotext " + quoted + " /dev/null").c_str()); });
  fmt::print("{:<30} {:>6} {:>9} {:>11} {:>9} {:>11}\n", "what", "pages", "wall s", "x pdftotext",
             "cpu s", "x pdftotext");
  auto row = [&](const char* what, std::pair<double, double> t) {
    fmt::print("{:<30} {:>6} {:>9.3f} {:>11.2f} {:>9.3f} {:>11.2f}\n", what, pages, t.first,
               t.first / theirs.first, t.second, t.second / theirs.second);
  };
  row("from_pdf (all of it)", ours);
  row("  of which the stream guard", guard);
  row("pdftotext", theirs);
  fmt::print("file {:.1f} MB, text {} bytes\n", fs::file_size(pdf.path) / 1e6, bytes);
}

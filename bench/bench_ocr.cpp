// Reading a 1-megapixel page of text (1000 × 1000 pixels, 40 lines of 14-pixel DejaVu Sans,
// drawn by cairo) with the text recogniser, on one thread and on four threads sharing the
// one engine, beside the system's `tesseract` on the same picture (one process at a time,
// then four at once). Prints pages a second and the share of the drawn words each read
// back; asserts nothing. Needs the installed models (scripts/ocr-runtime.sh) or
// PARIMONDE_MODELS, and tesseract-ocr for its rows.
#include <cairo.h>
#include <unistd.h>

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

#include "ingest/models_folder.hpp"
#include "ingest/recogniser.hpp"

namespace {

namespace fs = std::filesystem;
using parimonde::ingest::Paddle;

const char* const kBody[] = {"Section 4.2 of the agreement sets the monthly fee at 1,250.00 EUR,",
                             "payable on the first working day of each month by bank transfer.",
                             "Late payments accrue interest at 3.5% per year over the base rate,",
                             "and the supplier may suspend service after 30 days of arrears."};

std::vector<std::string> page_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(kBody[i % 4]);
  return lines;
}

std::string page_png(const std::vector<std::string>& lines) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1000, 1000);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  double y = 24;
  for (const auto& line : lines) {
    cairo_move_to(cr, 20, y);
    cairo_show_text(cr, line.c_str());
    y += 24;
  }
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* c, const unsigned char* d, unsigned int n) {
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The share of the drawn words found in order (longest common subsequence).
double word_share(const std::string& read, const std::vector<std::string>& lines) {
  std::string drawn;
  for (const auto& l : lines) drawn += l + "\n";
  const auto a = words(read), b = words(drawn);
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      d[i][j] = a[i - 1] == b[j - 1] ? d[i - 1][j - 1] + 1 : std::max(d[i - 1][j], d[i][j - 1]);
  return b.empty() ? 0 : static_cast<double>(d[a.size()][b.size()]) / static_cast<double>(b.size());
}

template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `pages` readings spread over `threads` threads; pages a second.
template <class Read>
double rate(int threads, int pages, Read&& read) {
  const double took = seconds([&] {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (int p = t; p < pages; p += threads) read();
      });
    for (auto& th : pool) th.join();
  });
  return pages / took;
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
  const auto lines = page_lines();
  const std::string png = page_png(lines);

  double build = 0;
  std::expected<const Paddle*, std::string> engine;
  build = seconds([&] { engine = Paddle::shared(); });
  if (!engine) {
    fmt::print(stderr, "{}\n", engine.error());
    return 1;
  }
  std::string text;
  const double first = seconds([&] { text = (*engine)->read_page(png, 1).value().text; });
  const double ours = word_share(text, lines);
  const int pages = 12;
  const double one = rate(1, pages, [&] { (*engine)->read_page(png, 1); });
  const double four = rate(4, pages, [&] { (*engine)->read_page(png, 1); });

  std::string drawn;
  for (const auto& l : lines) drawn += l + "\n";
  fmt::print("OCR of a 1000 x 1000 page, {} lines, {} words; {} hardware threads\n", lines.size(),
             words(drawn).size(), std::thread::hardware_concurrency());
  fmt::print("{:<44} {:>12} {:>12}\n", "reader", "pages/s", "words right");
  fmt::print("{:<44} {:>12} {:>12}\n", "recogniser: engine build (s), first page (s)",
             fmt::format("{:.2f}", build), fmt::format("{:.2f}", first));
  fmt::print("{:<44} {:>12.2f} {:>11.1f}%\n", "recogniser, one thread", one, 100 * ours);
  fmt::print("{:<44} {:>12.2f} {:>11.1f}%\n", "recogniser, four threads, one engine", four,
             100 * ours);

  // tesseract on the same picture, through files in a private folder.
  std::string folder = (fs::temp_directory_path() / "parimonde-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 0;
  const fs::path dir = folder;
  std::ofstream(dir / "page.png", std::ios::binary) << png;
  const std::string run = fmt::format("tesseract {} {} -l eng >/dev/null 2>&1",
                                      (dir / "page.png").string(), (dir / "out").string());
  if (std::system(run.c_str()) == 0) {
    const double theirs = word_share(slurp(dir / "out.txt"), lines);
    const double t1 = rate(1, pages, [&] { std::system(run.c_str()); });
    const double t4 = rate(4, pages, [&] {
      static std::atomic<int> n{0};
      const fs::path out = dir / fmt::format("out{}", n++);
      std::system(fmt::format("tesseract {} {} -l eng >/dev/null 2>&1", (dir / "page.png").string(),
                              out.string())
                      .c_str());
    });
    fmt::print("{:<44} {:>12.2f} {:>11.1f}%\n", "tesseract, one process at a time", t1,
               100 * theirs);
    fmt::print("{:<44} {:>12.2f} {:>11.1f}%\n", "tesseract, four processes at once", t4,
               100 * theirs);
  } else {
    fmt::print("tesseract is not installed; its rows are left out\n");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

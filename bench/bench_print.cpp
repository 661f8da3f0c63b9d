// The PDF of a generated decision, from the export input to the printed file: 100
// candidates ranked in one order, each with a 2-megapixel photograph (1632 × 1224, a
// gradient under fine noise, JPEG at quality 85) and three values. The print page is
// written (the pictures decoded, shrunk and embedded) and printed by the web engine on an
// Xvfb display of this program's own. A plain program printing the time of each step of
// three runs and the PDF's page count.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips.h>

#include <fmt/format.h>

#include "apps/desktop/shell/print.hpp"
#include "apps/desktop/shell/tests/xvfb.hpp"
#include "export/print_page.hpp"
#include "ingest/picture.hpp"
#include "kernel/ranking.hpp"
#include "support/testing/temp_folder.hpp"

namespace {

using namespace parimonde;
namespace fs = std::filesystem;

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "set-up failed: %s\n", what);
  std::exit(1);
}

// A photograph-like picture: a colour gradient under fine noise.
std::string photograph(int seed) {
  // The ramps span 128 levels around zero and the noise, whose libvips default mean is 128, lifts
  // them back into byte range. For seed 0, red runs from about 64 at the left edge to 192 at the
  // right; seed 39 shifts that up by 39, and the shift repeats every 40 seeds.
  VipsImage *xyz = nullptr, *noise = nullptr;
  must(vips_xyz(&xyz, 1632, 1224, nullptr) == 0, "xyz");
  must(vips_gaussnoise(&noise, 1632, 1224, "sigma", 18.0, "seed", seed, nullptr) == 0, "noise");
  VipsImage *x = nullptr, *y = nullptr, *ramp = nullptr, *fall = nullptr, *red = nullptr,
            *green = nullptr, *blue = nullptr;
  vips_extract_band(xyz, &x, 0, nullptr);
  vips_extract_band(xyz, &y, 1, nullptr);
  vips_linear1(x, &ramp, 128.0 / 1632, static_cast<double>(seed % 40) - 64, nullptr);
  vips_linear1(y, &fall, 128.0 / 1224, -64.0, nullptr);
  vips_add(ramp, noise, &red, nullptr);
  vips_add(fall, noise, &green, nullptr);
  vips_linear1(noise, &blue, 1.0, -20.0, nullptr);
  VipsImage* bands[3] = {red, green, blue};
  VipsImage *joined = nullptr, *image = nullptr;
  vips_bandjoin(bands, &joined, 3, nullptr);
  // The sums are floating point, and the cast clips what the noise pushes below 0 or above 255
  // instead of wrapping it round.
  must(vips_cast(joined, &image, VIPS_FORMAT_UCHAR, nullptr) == 0, "cast");
  void* buffer = nullptr;
  std::size_t length = 0;
  // libvips evaluates lazily, so this call is where the pixels are actually computed. The buffer
  // it returns belongs to the caller, hence the copy into a string before g_free.
  must(vips_jpegsave_buffer(image, &buffer, &length, "Q", 85, nullptr) == 0, "jpeg");
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  for (VipsImage* i : {xyz, noise, x, y, ramp, fall, red, green, blue, joined, image})
    g_object_unref(i);
  return out;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main() {
  constexpr int kCandidates = 100;
  // GTK and GLib read these variables as they start up, so they have to be set before
  // gtk_init_check. The memory backend keeps the run away from the user's stored settings.
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GTK_USE_PORTAL", "0", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  const pid_t xvfb = desktop::shell::start_test_display();
  // The && order matters: GTK is not initialised unless the display's process has started.
  must(xvfb > 0 && gtk_init_check(nullptr, nullptr), "display");
  // Has to succeed before the loop below, because photograph() calls libvips directly.
  must(ingest::vips_ready(), "libvips");

  support::testing::TempFolder folder;
  std::vector<store::Candidate> candidates(kCandidates);
  std::vector<kernel::CandidateId> ids;
  std::size_t photo_bytes = 0;
  for (int k = 0; k < kCandidates; ++k) {
    store::Candidate& c = candidates[k];
    c.id = kernel::CandidateId(fmt::format("cand-{:03}", k));
    c.title = fmt::format("Flat {} on Mill Street", k + 1);
    const std::string photo = photograph(k);
    photo_bytes += photo.size();
    const std::string path = folder.file(fmt::format("{}/front.jpg", c.title));
    // An ofstream does not create folders, so the candidate's own folder is made first. The
    // temporary stream on the next line closes at the end of its statement, which puts the whole
    // photograph on disk before anything reads it.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << photo;
    store::MediaItem m;
    m.path = path;
    m.kind = store::model::MediaKind::Image;
    c.media.push_back(m);
    // Candidate 0 gets rent 100000, 2 rooms and a garden; candidate 1 gets 101000, 3 rooms and
    // none. Rent differs for every candidate, while rooms cycle through 2, 3 and 4.
    for (const auto& [key, value] :
         {std::pair("rent", store::model::AttrValue::currency(100000 + k * 1000, "GBP")),
          std::pair("rooms", store::model::AttrValue::number(2 + k % 3)),
          std::pair("garden", store::model::AttrValue::boolean(k % 2 == 0))}) {
      store::model::AttributeValue a;
      a.value = value;
      c.attributes.emplace_back(key, a);
    }
    ids.push_back(c.id);
  }
  std::vector<kernel::PreferenceEvent> events;
  // A chain of 99 answers, 0 over 1, 1 over 2 and so on, is enough to order all 100 candidates by
  // transitivity. The k + 1 bound keeps ids[k + 1] inside the vector.
  for (int k = 0; k + 1 < kCandidates; ++k) {
    kernel::PreferenceEvent e;
    e.id = kernel::EventId(fmt::format("ev-{:03}", k));
    e.left = ids[k];
    e.right = ids[k + 1];
    e.outcome = kernel::Outcome::preferred(ids[k]);
    events.push_back(e);
  }
  auto graph = kernel::PreferenceGraph::build_inner(ids, events, kernel::Retired{});
  must(bool(graph), "graph");
  const kernel::Ranking ranking = kernel::rank(*graph, kernel::RankingGoal::rank_all());
  const exporting::ExportInput input{
      .name = "Generated", .ranking = ranking, .candidates = candidates, .generated = "today"};

  std::printf("%d candidates, a %.1f MB photograph each on average\n", kCandidates,
              static_cast<double>(photo_bytes) / kCandidates / 1048576.0);
  std::puts("run | print page, ms | page, MB | printing, ms | total, s | PDF pages");
  for (int run = 1; run <= 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::string page = exporting::print_html(input);
    const double page_ms = ms_since(start);
    const fs::path pdf = folder / fmt::format("run{}.pdf", run);
    std::atomic<bool> finished = false;
    support::Result<void, std::string> printed;
    // Printing runs on a worker so that this thread stays free to run the default GLib main
    // context. The result is stored before the flag is raised, and the wakeup comes after the
    // flag; otherwise the blocking iteration below could sleep on with the work already done.
    std::thread worker([&] {
      printed = desktop::shell::print::to_pdf(page, pdf);
      finished = true;
      g_main_context_wakeup(nullptr);
    });
    while (!finished) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    const double total_ms = ms_since(start);
    if (!printed) {
      std::fprintf(stderr, "printing failed: %s\n", printed.error().c_str());
      // Leaves the loop rather than the program, so the display is still stopped below.
      break;
    }
    // The question mark stays if pdfinfo cannot be run or prints no page line. The offset of 6
    // skips "Pages:", and atoi skips the blanks that follow.
    std::string pages = "?";
    if (FILE* info = popen(("pdfinfo '" + pdf.string() + "'").c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, info))
        if (std::string_view(line).starts_with("Pages:"))
          pages = std::to_string(std::atoi(line + 6));
      pclose(info);
    }
    std::printf("%3d | %14.0f | %8.1f | %12.0f | %8.2f | %s\n", run, page_ms,
                static_cast<double>(page.size()) / 1048576.0, total_ms - page_ms, total_ms / 1000.0,
                pages.c_str());
  }
  // A negative pid signals the whole process group, so the display's process must lead its own
  // group. The xvfb > 0 check at set-up matters here too: with 0 the signal would go to this
  // program's group. waitpid then reaps the child.
  kill(-xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return 0;
}

// Printing report pages to PDF with the real web engine, on an Xvfb display this test starts
// for itself. The printing runs on a worker, as the export runs it; the main loop turns
// meanwhile. The PDFs are read back with poppler's pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "apps/desktop/shell/print.hpp"
#include "apps/desktop/shell/tests/xvfb.hpp"
#include "support/testing/counting_port.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::shell {
namespace {

namespace fs = std::filesystem;
using Outcome = support::Result<void, std::string>;

// The labels of the report windows open now.
std::set<std::string> report_windows() {
  std::set<std::string> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    const std::string name = gtk_widget_get_name(GTK_WIDGET(w->data));
    if (name.starts_with("parimonde-report-")) out.insert(name);
  }
  g_list_free(all);
  return out;
}

// Runs print::to_pdf on workers, one per page, while the main loop turns, as the program
// does; `windows` gathers the labels of the report windows seen meanwhile.
std::vector<Outcome> print_on_workers(const std::vector<std::pair<std::string, fs::path>>& jobs,
                                      std::set<std::string>* windows = nullptr) {
  std::vector<std::optional<Outcome>> results(jobs.size());
  std::atomic<std::size_t> finished = 0;
  std::vector<std::thread> workers;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    workers.emplace_back([&, k] {
      results[k] = print::to_pdf(jobs[k].first, jobs[k].second);
      ++finished;
      g_main_context_wakeup(nullptr);
    });
  }
  while (finished < jobs.size()) {
    g_main_context_iteration(nullptr, TRUE);
    if (windows) windows->merge(report_windows());
  }
  for (auto& w : workers) w.join();
  std::vector<Outcome> out;
  for (auto& r : results) out.push_back(*r);
  return out;
}

Outcome print_on_worker(const std::string& html, const fs::path& output) {
  return print_on_workers({{html, output}})[0];
}

// The standard output of a command (its arguments never come from outside the test).
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string head_of(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// The report pages this process left in the temporary folder.
int pages_left(const fs::path& folder) {
  const std::string prefix = "parimonde-report-" + std::to_string(::getpid()) + "-";
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) ++n;
  return n;
}

class PrintToPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
    gdk_pixbuf_fill(pixels, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(pixels, (tmp / "good.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(pixels);
    std::ofstream(tmp / "broken.png") << "this is not a picture";
  }
  // A picture inside the page, as the report carries every one.
  std::string picture(const char* name) {
    const std::string bytes = read_file(tmp / name);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = std::string("<img src=\"data:image/png;base64,") + encoded + "\">";
    g_free(encoded);
    return out;
  }

  support::testing::TempFolder tmp;
};

TEST_F(PrintToPdf, APageWithAGoodAndABrokenPictureIsPrintedAndLoadsNothingElse) {
  support::testing::CountingPort outside;
  // A file: picture or frame is not loaded either: nothing opens the file while the page
  // prints.
  std::ofstream(tmp / "on-disk.png") << read_file(tmp / "good.png");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (tmp / "on-disk.png").c_str(), IN_OPEN | IN_ACCESS), 0);
  gchar* file_uri = g_filename_to_uri((tmp / "on-disk.png").c_str(), nullptr, nullptr);
  const std::string html =
      "<!doctype html><html><body><h1>Chairs</h1>" + picture("good.png") + picture("broken.png") +
      "<img src=\"" + file_uri + "\">" + "<iframe src=\"" + file_uri + "\"></iframe>" +
      "<img src=\"http://127.0.0.1:" + std::to_string(outside.port()) + "/tracker.png\">" +
      "<script>fetch('http://127.0.0.1:" + std::to_string(outside.port()) +
      "/script');</script></body></html>";
  g_free(file_uri);
  const fs::path output = tmp / "report.pdf";
  const Outcome printed = print_on_worker(html, output);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(head_of(output, 5), "%PDF-");
  EXPECT_EQ(pages_left(fs::temp_directory_path()), 0);
  EXPECT_EQ(outside.accepted(), 0) << "the report's view reached a server";
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the report's view opened a file";
  close(watch);

  // A page without pictures is printed too.
  ASSERT_TRUE(print_on_worker("<p>only words</p>", tmp / "words.pdf"));
  EXPECT_EQ(head_of(tmp / "words.pdf", 5), "%PDF-");
}

TEST_F(PrintToPdf, TheReportPagePrintsOnA4WithEveryTitle) {
  const std::string page =
      read_file(fs::path(PARIMONDE_SOURCE_DIR) / "apps/desktop/export/tests/golden/flats.html");
  ASSERT_FALSE(page.empty());
  const fs::path output = tmp / "flats.pdf";
  const Outcome printed = print_on_worker(page, output);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(head_of(output, 5), "%PDF-");
  const std::string info = output_of("pdfinfo '" + output.string() + "'");
  EXPECT_NE(info.find("pts (A4)\n"), std::string::npos) << info;
  const std::string text = output_of("pdftotext -layout '" + output.string() + "' -");
  for (const char* title :
       {"Flat 3B", "Maple House", "The Old Mill", "Riverside's_2 <loft>", "Cottage"})
    EXPECT_NE(text.find(title), std::string::npos) << title << "\n" << text;
  EXPECT_EQ(pages_left(fs::temp_directory_path()), 0);
}

// A page of `size` bytes: words, then a comment filling the rest.
std::string page_of(std::size_t size) {
  std::string page = "<!doctype html><p>padded</p><!--";
  const std::string end = "-->";
  page.append(size - page.size() - end.size(), 'x');
  return page + end;
}

TEST_F(PrintToPdf, APageOver24MiBIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(print_on_worker(page_of(25'165'824), tmp / "largest.pdf"));
  EXPECT_EQ(head_of(tmp / "largest.pdf", 5), "%PDF-");
  for (const auto& [size, shown] : {std::pair<std::size_t, const char*>{25'165'825, "24.0"},
                                    std::pair<std::size_t, const char*>{30'000'000, "28.6"}}) {
    const Outcome refused = print_on_worker(page_of(size), tmp / "over.pdf");
    ASSERT_FALSE(refused) << size;
    EXPECT_EQ(refused.error(),
              std::string("this report is ") + shown +
                  "MB and the printer can load at most 24MB, so nothing was printed. Fewer "
                  "candidates, or a decision whose figures rest on fewer scanned pages, will fit.");
    EXPECT_FALSE(fs::exists(tmp / "over.pdf"));
  }
  EXPECT_EQ(pages_left(fs::temp_directory_path()), 0);
}

TEST_F(PrintToPdf, TwoPrintsAtOnceUseTwoWindows) {
  std::set<std::string> windows;
  const auto results = print_on_workers(
      {{"<h1>alpha</h1>" + picture("good.png"), tmp / "1.pdf"}, {"<h1>bravo</h1>", tmp / "2.pdf"}},
      &windows);
  for (const auto& r : results) ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(windows.size(), 2u);
  EXPECT_EQ(head_of(tmp / "1.pdf", 5), "%PDF-");
  EXPECT_EQ(head_of(tmp / "2.pdf", 5), "%PDF-");
  const std::string first = output_of("pdftotext '" + (tmp / "1.pdf").string() + "' -");
  const std::string second = output_of("pdftotext '" + (tmp / "2.pdf").string() + "' -");
  EXPECT_NE(first.find("alpha"), std::string::npos) << first;
  EXPECT_NE(second.find("bravo"), std::string::npos) << second;
  EXPECT_EQ(pages_left(fs::temp_directory_path()), 0);
}

// The file printer is found by what it is, not by its name, which German translates.
TEST_F(PrintToPdf, TheSameInGerman) {
  if (std::getenv("PARIMONDE_PRINT_IN_GERMAN")) GTEST_SKIP() << "already the German run";
  const pid_t child = fork();
  if (child == 0) {
    setenv("PARIMONDE_PRINT_IN_GERMAN", "1", 1);
    setenv("LANGUAGE", "de", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl("/proc/self/exe", "print_under_x",
          "--gtest_filter=PrintToPdf.TwoPrintsAtOnceUseTwoWindows", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PrintToPdf, ARelativeOutputPathIsRefused) {
  const Outcome printed = print_on_worker("<p>report</p>", "report.pdf");
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "that path cannot be written to");
  EXPECT_FALSE(fs::exists("report.pdf"));
  EXPECT_EQ(pages_left(fs::temp_directory_path()), 0);
}

TEST_F(PrintToPdf, RefusedOnTheMainThread) {
  ASSERT_TRUE(g_main_context_acquire(nullptr));  // as inside the main loop
  const Outcome printed = print::to_pdf("<p>report</p>", tmp / "r.pdf");
  g_main_context_release(nullptr);
  ASSERT_FALSE(printed);
  EXPECT_FALSE(fs::exists(tmp / "r.pdf"));
}

}  // namespace
}  // namespace parimonde::desktop::shell

int main(int argc, char** argv) {
  // A temporary folder of this test's own, so that the report pages left can be counted.
  char temporary[] = "/tmp/parimonde-print-XXXXXX";
  if (!mkdtemp(temporary)) return 1;
  setenv("TMPDIR", temporary, 1);
  const int status =
      parimonde::desktop::shell::run_tests_on_own_display(argc, argv, "printing tests");
  std::error_code ec;
  std::filesystem::remove_all(temporary, ec);
  return status;
}

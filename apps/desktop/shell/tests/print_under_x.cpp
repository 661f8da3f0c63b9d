// Printing report pages to PDF with the real web engine, on an Xvfb display this test starts
// for itself. The printing runs on a worker, as the export runs it; the main loop turns
// meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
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

// Runs print::to_pdf on a worker while the main loop turns, as the program does.
Outcome print_on_worker(const std::string& html, const fs::path& output) {
  std::optional<Outcome> result;
  std::atomic<bool> finished = false;
  std::thread worker([&] {
    result = print::to_pdf(html, output);
    finished = true;
    g_main_context_wakeup(nullptr);
  });
  while (!finished) g_main_context_iteration(nullptr, TRUE);
  worker.join();
  return *result;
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
  std::string picture(const char* name) {
    gchar* uri = g_filename_to_uri((tmp / name).c_str(), nullptr, nullptr);
    std::string out = std::string("<img src=\"") + uri + "\">";
    g_free(uri);
    return out;
  }

  support::testing::TempFolder tmp;
};

TEST_F(PrintToPdf, APageWithAGoodAndABrokenPictureIsPrinted) {
  support::testing::CountingPort outside;
  const std::string html =
      "<!doctype html><html><body><h1>Chairs</h1>" + picture("good.png") + picture("broken.png") +
      "<img src=\"http://127.0.0.1:" + std::to_string(outside.port()) + "/tracker.png\">" +
      "<script>fetch('http://127.0.0.1:" + std::to_string(outside.port()) +
      "/script');</script></body></html>";
  const fs::path output = tmp / "report.pdf";
  const Outcome printed = print_on_worker(html, output);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(head_of(output, 4), "%PDF");
  EXPECT_EQ(pages_left(fs::temp_directory_path()), 0);
  EXPECT_EQ(outside.accepted(), 0) << "the report's view reached a server";

  // A page without pictures is printed too.
  ASSERT_TRUE(print_on_worker("<p>only words</p>", tmp / "words.pdf"));
  EXPECT_EQ(head_of(tmp / "words.pdf", 4), "%PDF");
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

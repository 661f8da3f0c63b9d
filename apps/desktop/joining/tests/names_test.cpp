#include "apps/desktop/joining/names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/utf8.hpp"

namespace parimonde::desktop::joining {
namespace {

TEST(RunsPrograms, OnlyKindsThatCannotRunProgramsMayBeOpened) {
  struct Case {
    const char* called;
    bool runs;
  };
  const Case cases[] = {
      {"Report.PDF", false},
      {"README", false},
      {"take.WAV", false},
      {"setup.exe", true},
      {"install.sh", true},
      {"archive.tar.gz", true},
      {".bashrc", true},
      {"x.pdf.exe", true},
      {"folder.exe/notes.txt", false},
      {"notes.txt/setup.exe", true},
      {"CON.exe", false},  // placed as "file"
  };
  for (const auto& c : cases) EXPECT_EQ(runs_programs(c.called), c.runs) << c.called;
  EXPECT_EQ(kOpenableExtensions.size(), 77u);
}

TEST(PlacedName, IsTheKeysDigestAndTheNameMadeSafe) {
  const std::string digest = "8254c329a92850f6d539dd376f4816ee-";  // SHA-256 of "k", cut
  struct Case {
    const char* called;
    const char* placed;
  };
  const Case cases[] = {
      {"Report.PDF", "Report.PDF"},
      {"photo.", "photo"},
      {"photo . .", "photo"},
      {"folder/sub\\what?.pdf", "what_.pdf"},
      {"a\"b*c:d<e>f|g.txt", "a_b_c_d_e_f_g.txt"},
      {"ends/with/", "file"},
      {"CON.txt", "file"},
      {"com1.pdf", "file"},
      {"lpt9", "file"},
      {"conout$.log", "file"},
      {"nul .txt", "file"},
      {"COM10.pdf", "COM10.pdf"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"tab\there.pdf", "file"},
      {"c1\xC2\x85.pdf", "file"},  // U+0085, a control character
      {"", "file"},
      {"caf\xC3\xA9.pdf", "caf\xC3\xA9.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(placed_name("k", c.called), digest + c.placed) << c.called;
  EXPECT_EQ(placed_name("key-1", "a.pdf"), "be2974546978e3739e6d6da85c4be9f3-a.pdf");
}

// A placed name must fit one file name of 255 bytes: a long name is cut on a character
// boundary and keeps its extension.
TEST(PlacedName, ALongNameIsCutToFitKeepingItsExtension) {
  std::string accented = "x";
  while (accented.size() < 296) accented += "\xC3\xA9";  // é, two bytes
  struct Case {
    std::string called;
    std::string ends;
  };
  const Case cases[] = {
      {std::string(296, 'a') + ".pdf", ".pdf"},
      {accented.substr(0, 295) + ".pdf", ".pdf"},
      {std::string(300, 'b'), "b"},
      {std::string(250, 'c') + "." + std::string(60, 'd'), "c"},  // too long to keep
  };
  for (const auto& c : cases) {
    const std::string safe = safe_file_name(c.called);
    EXPECT_LE(safe.size(), kSafeNameLimit) << c.called;
    EXPECT_GE(safe.size(), kSafeNameLimit - 1) << c.called;
    EXPECT_TRUE(safe.ends_with(c.ends)) << safe;
    EXPECT_TRUE(support::valid_utf8(safe)) << safe;
    EXPECT_EQ(c.called.substr(0, 10), safe.substr(0, 10));
    EXPECT_LE(placed_name("k", c.called).size(), 255u);
  }
  // Cutting never turns a kind that runs programs into one without an extension.
  EXPECT_TRUE(runs_programs(std::string(250, 'c') + "." + std::string(60, 'd')));
  EXPECT_EQ(safe_file_name(std::string(222, 'e')), std::string(222, 'e'));
}

}  // namespace
}  // namespace parimonde::desktop::joining

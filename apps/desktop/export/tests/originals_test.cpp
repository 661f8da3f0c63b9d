// The originals archive: names made safe and unique, the plan of a ranked decision, and
// archives packed and read back by zipinfo and python3's zipfile.
#include "apps/desktop/export/originals.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "apps/desktop/export/tests/exporting_fixture.hpp"
#include "apps/desktop/export/waiting.hpp"
#include "apps/desktop/export/zip.hpp"
#include "store/media.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace fs = std::filesystem;
using desktop::testing::write_all;
using Entries = std::vector<std::pair<std::string, std::string>>;

// What a command printed on its standard output, and whether it exited 0.
std::pair<bool, std::string> shell(const std::string& command) {
  // Only standard output is caught, so a caller that wants the error text too adds 2>&1 to the
  // command.
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {false, ""};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  // pclose gives the wait status, which is 0 only for a normal exit with code 0.
  return {::pclose(p) == 0, out};
}

// One line per entry: name, method, date, system, mode, UTF-8 flag, size; then "ok" when
// every CRC checks.
std::string python_reading(const fs::path& zip) {
  // The Unix mode sits in the upper 16 bits of the external attributes, and testzip gives None
  // when no entry is damaged.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "  print(i.filename, i.compress_type, i.date_time, i.create_system, oct(i.external_attr >> "
      "16),"
      " bool(i.flag_bits & 0x800), i.file_size)\n"
      "print('ok' if z.testzip() is None else 'bad')\n";
  // The script lies beside the archive and is replaced on the next reading. Both paths go into the
  // shell unquoted, so they must hold no spaces.
  write_all(zip.parent_path() / "read.py", script);
  auto [ok, out] =
      shell("python3 " + (zip.parent_path() / "read.py").string() + " " + zip.string());
  EXPECT_TRUE(ok) << out;
  return out;
}

TEST(Naming, MakesEveryPieceSafe) {
  struct Case {
    std::string in, sanitised, named;
  };
  // Forbidden characters become dashes and control characters become spaces; then dots and spaces
  // at the ends go. So "tab\there\x7f" turns into "tab here " and loses its last space, and " . .
  // " has nothing left and becomes "untitled".
  const std::vector<Case> cases = {
      {"Oak: the tall one?", "Oak- the tall one-", "Oak- the tall one-"},
      {" . . ", "untitled", "untitled"},
      {"report. ", "report", "report"},
      {".hidden.txt", "hidden.txt", "hidden.txt"},
      {"a/b", "a-b", "a-b"},
      {"..", "untitled", "untitled"},
      {"tab\there\x7f", "tab here", "tab here"},
      {"x\\y|z*.p<d>f", "x-y-z-.p-d-f", "x-y-z-.p-d-f"},
      {"notes:1.t:t", "notes-1.t-t", "notes-1.t-t"},
      {std::string(100, 'a'), std::string(80, 'a'), std::string(80, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitise(c.in), c.sanitised) << c.in;
    EXPECT_EQ(sanitise_name(c.in), c.named) << c.in;
  }
  // A cut at 80 characters keeps a space it leaves at the end, and counts characters.
  EXPECT_EQ(sanitise(std::string(79, 'b') + " tail"), std::string(79, 'b') + " ");
  std::string accents;
  // Each é is two bytes in UTF-8: 90 of them are 180 bytes, and a cut at 80 characters leaves 160.
  // A cut counted in bytes would leave only 40 of them.
  for (int i = 0; i < 90; ++i) accents += "é";
  EXPECT_EQ(sanitise(accents), accents.substr(0, 160));
}

TEST(Naming, DistinctNumbersRepeatsIgnoringCase) {
  // The set carries the names from call to call, so the order of the calls below decides the
  // numbers.
  std::set<std::string> taken;
  EXPECT_EQ(distinct(taken, "01 Oak/a.jpg"), "01 Oak/a.jpg");
  // Differs from the first name only in case, which would clash on a file system that ignores
  // case. The number goes before the extension and the name keeps its own case.
  EXPECT_EQ(distinct(taken, "01 Oak/A.JPG"), "01 Oak/A 2.JPG");
  // The number 2 is already used by "A 2.JPG", which counts as the same name here, so this one
  // gets 3.
  EXPECT_EQ(distinct(taken, "01 Oak/a.jpg"), "01 Oak/a 3.jpg");
  EXPECT_EQ(distinct(taken, "Sources/Notes"), "Sources/Notes");
  EXPECT_EQ(distinct(taken, "Sources/Notes"), "Sources/Notes 2");
  EXPECT_EQ(distinct(taken, "Sources/.profile"), "Sources/.profile");
  // A dot at the start of a name opens no extension, so the number goes at the end and not before
  // ".profile".
  EXPECT_EQ(distinct(taken, "Sources/.profile"), "Sources/.profile 2");
}

// Works with real files under root_, as a plan depends on what is on the disk as well as on the
// rows of the store.
class Originals : public testing::Exporting {
 protected:
  void SetUp() override {
    Exporting::SetUp();
    root_ = fs::canonical(files_.path());
    add_decision("dec-1");
  }
  // Makes the folders above the file too, and returns the full path as text, the form in which the
  // store takes it and the plan gives it back.
  std::string file(const std::string& relative, const std::string& bytes = "x") {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    write_all(p, bytes);
    return p.string();
  }
  // Records the path without making a file, so a test can list an item whose file does not exist.
  void media(const std::string& candidate, const std::string& id, const std::string& path) {
    auto lock = store().lock();
    ASSERT_TRUE(store::Media(**lock).append_item(candidate, id, path,
                                                 store::model::MediaKind::Image,
                                                 store::model::MediaRole::Primary, std::nullopt));
  }
  // Puts the row in by SQL as a block of one line; a plan needs only its decision and its document
  // path.
  void document(const std::string& decision, const std::string& block, const std::string& path) {
    run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, line_end, "
        "text, read_at) VALUES (?1, ?2, ?3, 1, 1, 1, 'x', 1)",
        block, decision, path);
  }
  // c1 over c2 over c3.
  void three(const std::string& third_title = "c3") {
    add_candidate("dec-1", "c1");
    add_candidate("dec-1", "c2");
    add_candidate("dec-1", "c3", third_title);
    // Two answers are enough for a full order, which gives the folders their numbers 01, 02 and
    // 03.
    judge("dec-1", "ev-1", "c1", "c2", "c1");
    judge("dec-1", "ev-2", "c2", "c3", "c2");
  }
  // The home folder is passed in, so the expected names do not depend on who runs the tests.
  // Without a limit all ranked candidates are taken.
  PlannedOriginals plan(std::optional<std::uint64_t> limit = std::nullopt,
                        std::optional<fs::path> home = std::nullopt) {
    auto lock = store().lock();
    auto planned = plan_originals(**lock, "dec-1", limit, home);
    EXPECT_TRUE(planned) << planned.error().message();
    return planned ? *planned : PlannedOriginals{};
  }
  support::testing::TempFolder files_;
  fs::path root_;
};

TEST_F(Originals, PlansRankedNamesAndSources) {
  three("Oak: the tall one?");
  const std::string a = file("data/oak/a.jpg");
  // Both files of c1 lie under data/oak, so their names start below it and the folder raw is kept.
  const std::string b = file("data/oak/raw/b.cr2");
  media("c1", "m1", a);
  media("c1", "m2", b);
  const std::string x1 = file("a/x.jpg");
  const std::string x2 = file("b/x.jpg");
  // Photos and photos differ only in case, so the second folder becomes "photos 2" although the
  // files in them have different names.
  const std::string p1 = file("p/Photos/x.jpg");
  const std::string p2 = file("q/photos/y.jpg");
  media("c2", "m3", p1);
  media("c2", "m4", p2);
  media("c2", "m5", x1);
  media("c2", "m6", x2);
  media("c3", "m7", file("photos/IMG_1.JPG"));
  // Never created: it counts as expected but gets no entry. That leaves c3 with a single file,
  // which is named after the candidate without a folder and keeps the case of its extension.
  media("c3", "m8", (root_ / "gone.png").string());
  document("dec-1", "b1", a);                          // a media item: not again
  document("dec-1", "b2", file("docs/notes:1.txt"));   // sanitised under Sources
  document("dec-1", "b3", (root_ / "docs").string());  // a folder: counted only
  document("dec-1", "b4", (root_ / "lost.pdf").string());

  // The files of c2 have only a folder above the home folder in common: each keeps the
  // name of its own folder.
  const fs::path home = root_ / "home";
  const PlannedOriginals p = plan(std::nullopt, home);
  const Entries expected = {
      {a, "01 c1/a.jpg"},
      {b, "01 c1/raw/b.cr2"},
      {p1, "02 c2/Photos/x.jpg"},
      {p2, "02 c2/photos 2/y.jpg"},
      {x1, "02 c2/a/x.jpg"},
      {x2, "02 c2/b/x.jpg"},
      {(root_ / "photos/IMG_1.JPG").string(), "03 Oak- the tall one-.JPG"},
      {(root_ / "docs/notes:1.txt").string(), "Sources/notes-1.txt"},
  };
  EXPECT_EQ(p.entries, expected);
  // The three documents are the notes, the folder and the lost file; a.jpg is already counted
  // among the eight media items.
  EXPECT_EQ(p.expected, 8u + 3u);  // every media item, and the documents that are none

  // With a limit of 0 only the sources are taken, and a.jpg is one of them now.
  const PlannedOriginals none = plan(0, home);
  ASSERT_EQ(none.entries.size(), 2u);
  EXPECT_EQ(none.entries[0].second, "Sources/a.jpg");
  // All four documents count now, but the folder and the lost file still give no entry.
  EXPECT_EQ(none.expected, 4u);
}

TEST_F(Originals, APlanMadeBesideWritersIsThePlanOfOneStateTheyLeft) {
  const std::vector<std::string> ids = {"c1", "c2", "c3", "c4", "c5", "c6"};
  // Titles repeat on purpose: c2, c4 and c6 share one, so their names in the archive must be told
  // apart by more than the title.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    add_candidate("dec-1", ids[k], k % 2 ? "same title" : ids[k]);
    media(ids[k], "m" + ids[k], file("f/" + ids[k] + ".jpg"));
  }
  // planned_originals is given no home folder, so the plans it is compared with use the one from
  // the environment. An unset or empty HOME counts as none.
  const char* set_home = std::getenv("HOME");
  const std::optional<fs::path> home =
      set_home && *set_home ? std::optional<fs::path>(set_home) : std::nullopt;
  std::vector<PlannedOriginals> states;
  std::vector<PlannedOriginals> plans;
  std::atomic<bool> written{false};
  std::atomic<int> reads{0};
  std::jthread planning([&] {
    // The body runs before the flag is looked at, so at least one plan is made even if the writers
    // finish first.
    do {
      ++reads;
      auto planned = planned_originals(store(), "dec-1", 4);
      ASSERT_TRUE(planned) << planned.error().message();
      EXPECT_EQ(planned->second, "name of dec-1");
      plans.push_back(std::move(planned->first));
    } while (!written.load());
  });
  // The callback plans with the same limit and home folder as the other thread, so a plan made
  // from the same state must come out equal.
  write_beside("dec-1", ids, 3, 100, reads, [&](store::Store& s) {
    auto plan = plan_originals(s, "dec-1", 4, home);
    ASSERT_TRUE(plan) << plan.error().message();
    states.push_back(std::move(*plan));
  });
  written = true;
  // The other thread fills plans without a lock, so they may be read only after the join.
  planning.join();
  ASSERT_FALSE(plans.empty());
  // A plan mixed from two states, such as the ranking of one with the files of another, would be
  // expected to match none of those recorded.
  for (std::size_t k = 0; k < plans.size(); ++k)
    EXPECT_NE(std::find(states.begin(), states.end(), plans[k]), states.end()) << "plan " << k;
}

TEST_F(Originals, OneFileWithoutAnExtensionAndTheHomeFolder) {
  three();
  // Both files of c1 share the home folder itself, which may still serve as their base: the names
  // start right below it.
  media("c1", "m1", file("home/ann/a.jpg"));
  media("c1", "m2", file("home/ann/b/c.jpg"));
  media("c2", "m3", file("home/ann/d.jpg"));
  // With d.jpg this shares only the folder above home, so the names keep ann and bob instead of
  // starting from a common base.
  media("c2", "m4", file("home/bob/e.jpg"));
  // Without an extension a single file gets ".bin", as in "03 c3.bin".
  media("c3", "m5", file("README"));
  const PlannedOriginals p = plan(std::nullopt, root_ / "home/ann");
  std::vector<std::string> names;
  for (const auto& e : p.entries) names.push_back(e.second);
  EXPECT_EQ(names, (std::vector<std::string>{"01 c1/a.jpg", "01 c1/b/c.jpg", "02 c2/ann/d.jpg",
                                             "02 c2/bob/e.jpg", "03 c3.bin"}));
}

TEST_F(Originals, ASingleFilesExtensionIsSanitisedToo) {
  three();
  const std::string a = file("a.j\\pg");
  // The escape ends after two digits because x is no hex digit, so the extension is t, a control
  // character and x.
  const std::string b = file("b.t\x01x");
  // A dot with nothing after it counts as no extension, hence "03 c3.bin".
  const std::string c = file("c.");
  media("c1", "m1", a);
  media("c2", "m2", b);
  media("c3", "m3", c);
  EXPECT_EQ(plan().entries, (Entries{{a, "01 c1.j-pg"}, {b, "02 c2.t x"}, {c, "03 c3.bin"}}));
}

TEST_F(Originals, PacksWhatIsThereAndSkipsWhatVanished) {
  // The one title outside ASCII, so only its entry must carry the UTF-8 flag.
  three("Åsa");
  media("c1", "m1", file("one.txt", "first"));
  media("c2", "m2", file("two.txt", "second"));
  media("c3", "m3", file("three.txt", "third"));
  const fs::path waiting = root_ / "out.zip";
  std::vector<std::uint64_t> done;
  auto packed = pack_originals(store(), "dec-1", std::nullopt, waiting,
                               [&](std::string_view stage, std::uint64_t d, std::uint64_t total) {
                                 EXPECT_EQ(stage, "packing");
                                 EXPECT_EQ(total, 3u);
                                 // The second file goes after planning, before it is packed.
                                 if (d == 1) fs::remove(root_ / "two.txt");
                                 // A file that was skipped still counts as done, so progress
                                 // reaches the total of 3 while the archive holds 2.
                                 done.push_back(d);
                               });
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(packed->first.count, 2u);
  EXPECT_EQ(packed->first.expected, 3u);
  EXPECT_EQ(packed->second, "name of dec-1");
  EXPECT_EQ(done, (std::vector<std::uint64_t>{1, 2, 3}));
  // Method 0 is stored, system 3 is Unix, and 1980 is the first year a ZIP date can hold. Fixed
  // dates keep the time of packing out of the archive. The numbering keeps its gap where 02
  // vanished.
  EXPECT_EQ(python_reading(waiting),
            "01 c1.txt 0 (1980, 1, 1, 0, 0, 0) 3 0o100644 False 5\n"
            "03 Åsa.txt 0 (1980, 1, 1, 0, 0, 0) 3 0o100644 True 5\n"
            "ok\n");
  // The error output is joined in, so that the search for "warning" below sees what zipinfo says
  // there.
  auto [ok, info] = shell("zipinfo -v " + waiting.string() + " 2>&1");
  EXPECT_TRUE(ok) << info;
  EXPECT_NE(info.find("file system or operating system of origin:      Unix"), std::string::npos)
      << info;
  EXPECT_NE(info.find("compression method:                             none (stored)"),
            std::string::npos);
  EXPECT_EQ(info.find("warning"), std::string::npos) << info;
}

TEST_F(Originals, AnEmptyPlanIsAnEmptyArchive) {
  const fs::path waiting = root_ / "empty.zip";
  bool sent = false;
  auto packed =
      pack_originals(store(), "dec-1", std::nullopt, waiting,
                     [&](std::string_view, std::uint64_t, std::uint64_t) { sent = true; });
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(packed->first.count, 0u);
  // With no files to pack there is no progress at all, not even a call with a total of 0.
  EXPECT_FALSE(sent);
  // No entry lines, only the final ok: an archive without entries must still open.
  EXPECT_EQ(python_reading(waiting), "ok\n");
  // An unknown decision leaves no file.
  auto unknown = pack_originals(store(), "dec-9", std::nullopt, root_ / "no.zip", {});
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(fs::exists(root_ / "no.zip"));
}

TEST_F(Originals, APoisonedStoreSaysSo) {
  {
    // The lock has to be given back before the packing, which takes the same store; the block ends
    // it.
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  auto packed = pack_originals(store(), "dec-1", std::nullopt, root_ / "p.zip", {});
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().message(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(fs::exists(root_ / "p.zip"));
}

TEST(Zip, SeventyThousandEntriesReadBack) {
  support::testing::TempFolder dir;
  const fs::path zip = dir.path() / "many.zip";
  Fd out(::open(zip.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ZipWriter writer(out.get());
  // A plain ZIP end record counts entries in 16 bits, at most 65535, so 70000 need the Zip64
  // records. An entry is written as begin, write, end, and finish comes once after the last.
  for (int i = 0; i < 70000; ++i) {
    ASSERT_TRUE(writer.begin(fmt::format("f{}.txt", i), false));
    ASSERT_TRUE(writer.write(std::to_string(i)));
    ASSERT_TRUE(writer.end());
  }
  ASSERT_TRUE(writer.finish());
  // close gives an error or nothing, so false is success. It comes before python opens the file by
  // name.
  ASSERT_FALSE(out.close());
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "n = z.namelist()\n"
      "print(len(n), n[69999], z.read('f69999.txt').decode(), z.testzip())\n";
  write_all(dir.path() / "many.py", script);
  auto [ok, text] = shell("python3 " + (dir.path() / "many.py").string() + " " + zip.string());
  EXPECT_TRUE(ok);
  // The text of the last entry is its own number, which shows that a name past the 16-bit limit
  // still leads to its own bytes.
  EXPECT_EQ(text, "70000 f69999.txt 69999 None\n");
}

TEST_F(Originals, AFileOverFourGibibytesIsPackedWithZip64) {
  // This is 4294967306 bytes, 11 more than the largest size a 32-bit field can hold.
  constexpr std::uint64_t kSize = (4ull << 30) + 10;
  struct statvfs room {};
  ASSERT_EQ(::statvfs(root_.c_str(), &room), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
  // first so that the product does not overflow.
  const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
  // The archive stores the file uncompressed and so needs its full size; 2 GiB more are kept as a
  // margin.
  if (free < kSize + (2ull << 30))
    GTEST_SKIP() << "skipped: the disk has " << (free >> 20) << " MiB free and the archive needs "
                 << ((kSize + (2ull << 30)) >> 20);
  add_candidate("dec-1", "c1", "Big");
  const std::string big = (root_ / "big.bin").string();
  {
    std::ofstream f(big, std::ios::binary);
    // Seeking past the end and writing ten digits gives exactly kSize bytes. Where the file system
    // keeps holes, the file takes hardly any room. The block closes it before it is packed.
    f.seekp(static_cast<std::streamoff>(kSize - 10));
    f << "0123456789";
  }
  media("c1", "m1", big);
  // Packed after the big file, so its entry begins beyond 4 GiB and its offset needs Zip64 as well
  // as the size of the first.
  media("c1", "m2", file("small.txt", "s"));
  const fs::path waiting = root_ / "big.zip";
  auto packed = pack_originals(store(), "dec-1", std::nullopt, waiting, {});
  // Removed before the checks, so that a failed one does not keep the big file around while the
  // archive is read.
  fs::remove(big);
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(packed->first.count, 2u);
  EXPECT_EQ(python_reading(waiting),
            fmt::format("01 Big/big.bin 0 (1980, 1, 1, 0, 0, 0) 3 0o100644 False {}\n"
                        "01 Big/small.txt 0 (1980, 1, 1, 0, 0, 0) 3 0o100644 False 1\n"
                        "ok\n",
                        kSize));
  auto [ok, info] = shell("zipinfo " + waiting.string() + " 2>&1");
  EXPECT_TRUE(ok) << info;
  fs::remove(waiting);
}

}  // namespace
}  // namespace parimonde::desktop::exporting

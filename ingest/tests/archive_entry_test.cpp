/*
 * Small zip files are built in a scratch folder, opened with Archive::open and read through entry,
 * and the text, the error and the budget left over are compared. The budget is passed by reference
 * and carried from one read to the next, so the order of the reads within a test matters. The
 * refusals of Archive::open and the rounding of whole_mb are checked on their own.
 */
#include <gtest/gtest.h>

#include "ingest/archive.hpp"
#include "ingest/archive_entry.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/tests/zip_fixture.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

using testing::Member;
using testing::ScratchFolder;
using testing::write_zip;

TEST(Entry, BudgetIsSharedAndLoweredOnlyOnSuccess) {
  ScratchFolder dir;
  const auto path = dir / "p.zip";
  write_zip(path, {{"a.xml", std::string(1000, 'a')},
                   {"b.xml", std::string(24, 'b'), true},
                   {"empty", ""},
                   {"Word/Doc.xml", "x"}});
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive.has_value());
  zip_t* zip = archive->get();

  // The sum of the first two members: 1024 - 1000 leaves 24 for b.xml, and 24 - 24 leaves 0.
  std::uint64_t budget = 1024;
  EXPECT_EQ(entry(zip, "a.xml", budget).value(), std::string(1000, 'a'));
  EXPECT_EQ(budget, 24u);
  // Exactly the remaining budget, then nothing left but room for an empty member.
  EXPECT_EQ(entry(zip, "b.xml", budget).value(), std::string(24, 'b'));
  EXPECT_EQ(budget, 0u);
  // The error carries the member's size, 1000, not the budget that was left.
  EXPECT_EQ(entry(zip, "a.xml", budget).error(), (EntryError{EntryError::Kind::too_large, 1000}));
  EXPECT_EQ(entry(zip, "empty", budget).value(), "");
  EXPECT_EQ(budget, 0u);

  std::uint64_t fresh = 10;
  const EntryError unreadable{EntryError::Kind::unreadable};
  EXPECT_EQ(entry(zip, "word/doc.xml", fresh).error(), unreadable);  // letter case counts
  EXPECT_EQ(entry(zip, "Word/Doc.xml", fresh).value(), "x");
  EXPECT_EQ(entry(zip, "missing", fresh).error(), unreadable);
  // The explicit length 7 keeps the NUL and the "z" in the name. Cut at the NUL it would name
  // a.xml, whose 1000 bytes would give too_large instead.
  EXPECT_EQ(entry(zip, std::string_view("a.xml\0z", 7), fresh).error(), unreadable);
  // Of the five reads only "Word/Doc.xml" succeeded, and it holds one byte: 10 - 1 = 9.
  EXPECT_EQ(fresh, 9u);
}

TEST(Entry, MemberThatInflatesPastItsDeclaredSize) {
  ScratchFolder dir;
  const auto path = dir / "bomb.zip";
  write_zip(path, {{"word/document.xml", std::string(4 << 20, '0')}});
  // The declared 1024 fits the budget of 1 MiB while the content is 4 MiB, so the refusal has to
  // come from counting the inflated bytes. The expected size is the budget plus one, 1048577, not
  // the full 4 MiB.
  testing::declare_first_size(path, 1024);
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive.has_value());

  std::uint64_t budget = 1 << 20;
  EXPECT_EQ(entry(archive->get(), "word/document.xml", budget).error(),
            (EntryError{EntryError::Kind::too_large, (1 << 20) + 1}));
  EXPECT_EQ(budget, 1u << 20);
}

TEST(Entry, DamagedMemberIsUnreadable) {
  ScratchFolder dir;
  const auto path = dir / "damaged.zip";
  write_zip(path, {{"doc.xml", std::string(5000, 'q'), true}});
  // The stored bytes no longer match the member's checksum.
  {
    // The inner block closes the stream, which flushes the changed byte before the archive is
    // opened.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    // 30 bytes of fixed local header and 7 of the name "doc.xml" come first; 100 more land among
    // the stored "q" bytes, so the length stays right and only the content differs.
    f.seekp(30 + 7 + 100);
    f.put('Z');
  }
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive.has_value());
  std::uint64_t budget = kPackageBudget;
  EXPECT_EQ(entry(archive->get(), "doc.xml", budget).error().kind, EntryError::Kind::unreadable);
  EXPECT_EQ(budget, kPackageBudget);
}

TEST(Archive, OpeningRefusals) {
  ScratchFolder dir;
  auto not_zip = Archive::open(dir.write("plain.pages", "not a zip at all"));
  ASSERT_FALSE(not_zip.has_value());
  EXPECT_EQ(not_zip.error().stage, Archive::Failure::Stage::zip);
  EXPECT_EQ(not_zip.error().why, "Not a zip archive");

  auto folder = Archive::open(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().stage, Archive::Failure::Stage::open);
  EXPECT_EQ(folder.error().why, NOT_ORDINARY);

  EXPECT_EQ(Archive::open(dir / "missing.zip").error().why,
            "No such file or directory (os error 2)");
}

TEST(Entry, WholeMb) {
  // The result is rounded down but is at least 1: 0 and 1048575 both give 1, and 3 MiB and 5 bytes
  // give 3.
  EXPECT_EQ(whole_mb(0), 1u);
  EXPECT_EQ(whole_mb(1'048'575), 1u);
  EXPECT_EQ(whole_mb(3 * 1'048'576 + 5), 3u);
}

}  // namespace
}  // namespace parimonde::ingest

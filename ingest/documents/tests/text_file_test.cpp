/*
 * Checks how a text file becomes UTF-8: the decoding with and without a byte order mark, the size
 * cap, and the refusals for paths that cannot be read as ordinary files. The decoding table works
 * on bytes in memory, while the other tests make files in a scratch folder and read them back.
 * Files at and above the cap are made by setting their length, so no large data is written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ingest/documents/text_file.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;
using namespace std::string_view_literals;

TEST(DecodeText, ByteTable) {
  struct Case {
    // Inputs holding a zero byte carry the sv suffix, since a plain literal would end at the first
    // zero. Literals are split where the next letter would be taken as part of the hex escape
    // before it.
    std::string_view name, in, out;
  };
  // A UTF-8 mark settles the encoding, so a bad FF behind it becomes the replacement character,
  // while FF without a mark is read as windows-1252 and gives C3 BF. In the pair row the bytes 3D
  // D8 00 DE are the units D83D and DE00, which make U+1F600.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain ascii", "abc", "abc"},
      {"utf-8 mark dropped",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\xC3\xA9"},
      {"utf-8 mark then a bad byte", "\xEF\xBB\xBF\xFF", "\xEF\xBF\xBD"},
      {"utf-8 mark, one mark for a truncated sequence",
       "\xEF\xBB\xBF"
       "a\xE2\x82",
       "a\xEF\xBF\xBD"},
      {"EF without the rest of a mark", "\xEF\xBB", "\xC3\xAF\xC2\xBB"},
      {"utf-16le mark alone", "\xFF\xFE", ""},
      {"utf-16le A", "\xFF\xFE\x41\x00"sv, "A"},
      {"utf-16le odd byte", "\xFF\xFE\x41", "\xEF\xBF\xBD"},
      {"utf-16le A and odd byte", "\xFF\xFE\x41\x00\x42"sv, "A\xEF\xBF\xBD"},
      {"utf-16be", "\xFE\xFF\x00\x41\x00\xE9"sv, "A\xC3\xA9"},
      {"utf-16le pair", "\xFF\xFE\x3D\xD8\x00\xDE"sv, "\xF0\x9F\x98\x80"},
      {"utf-16le unpaired lead", "\xFF\xFE\x3D\xD8\x41\x00"sv,
       "\xEF\xBF\xBD"
       "A"},
      {"utf-16le lone trail", "\xFF\xFE\x00\xDE"sv, "\xEF\xBF\xBD"},
      {"windows-1252 e-acute", "caf\xE9", "caf\xC3\xA9"},
      {"utf-8 e-acute", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"mixed utf-8 and 1252", "\xE2\x82\xAC \x80", "\xE2\x82\xAC \xE2\x82\xAC"},
      {"1252 quotes", "\x93hi\x94", "\xE2\x80\x9Chi\xE2\x80\x9D"},
      {"81 is a C1 control", "\x81", "\xC2\x81"},
      {"8D 8F 90 9D are C1 controls", "\x8D\x8F\x90\x9D", "\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"broken lead then ascii",
       "\xE9"
       "A",
       "\xC3\xA9"
       "A"},
      {"overlong is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate in utf-8 is not utf-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"a single byte", "\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.in), c.out) << c.name;
}

// Extends an empty file to the given size, and the added bytes read as zeros. EXPECT is used
// because ASSERT cannot stand in a function that returns a value.
std::filesystem::path sized(const ScratchFolder& dir, const char* name, off_t size) {
  const auto path = dir.write(name, "");
  EXPECT_EQ(::truncate(path.c_str(), size), 0);
  return path;
}

TEST(ReadBytes, CapByReportedSize) {
  ScratchFolder dir;
  // A file of exactly the cap is still read; one byte more is refused.
  const auto exact = sized(dir, "exact.txt", static_cast<off_t>(kTextCap));
  auto read = read_bytes(exact);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), kTextCap);

  // A sparse file: refused by its size, never read.
  const auto over = sized(dir, "over.txt", static_cast<off_t>(kTextCap + 1));
  auto refused = read_bytes(over);
  ASSERT_FALSE(refused.has_value());
  // The size is divided down to whole megabytes, so one byte past the cap still shows as 64.
  EXPECT_EQ(refused.error().refusal,
            "this file is 64 MB of text, which is more than this will read at once, so nothing "
            "has been taken from it. A file that size has usually been generated rather than "
            "written; keeping only the part being compared brings it within reach.");
  EXPECT_TRUE(refused.error().text.empty());

  const auto huge = sized(dir, "huge.txt", static_cast<off_t>(300) << 20);
  EXPECT_EQ(read_bytes(huge).error(), text_cap_refusal(300ull << 20));
  EXPECT_NE(text_cap_refusal(300ull << 20).refusal->find("this file is 300 MB of text"),
            std::string::npos);
}

TEST(ReadBytes, ReadingStopsOneBytePastTheCap) {
  ScratchFolder dir;
  const auto path = dir.write("ten.txt", "0123456789");
  auto file = open_ordinary(path);
  ASSERT_TRUE(file.has_value());
  // A file longer than the cap gives one byte more than the cap, here five for a cap of 4, which
  // is how a caller learns that there was more.
  EXPECT_EQ(read_up_to(*file, 4).value(), "01234");
  // The first read moved the file position, so the second needs it back at the start.
  ASSERT_TRUE(file->rewind().has_value());
  EXPECT_EQ(read_up_to(*file, 10).value(), "0123456789");
}

TEST(ReadBytes, Refusals) {
  ScratchFolder dir;
  const auto fifo = dir / "pipe.txt";
  // Opening a fifo for reading can wait for a writer, so a wrong order of checks could show here
  // as a test that hangs.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_bytes(fifo).error().refusal, std::string(NOT_ORDINARY));
  EXPECT_EQ(read_bytes(dir.path()).error().refusal, std::string(NOT_ORDINARY));

  const auto missing = read_text(dir / "missing.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().refusal, "could not be read: No such file or directory (os error 2)");

  // Root can read the file whatever its mode bits say, so the refusal would not come.
  if (::geteuid() != 0) {
    const auto locked = dir.write("locked.txt", "x");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(read_bytes(locked).error().refusal,
              "could not be read: Permission denied (os error 13)");
  }
}

// One file for each of three ways through the decoder: no bytes, a UTF-16 mark, and windows-1252
// without a mark.
TEST(ReadText, DecodesWhatItRead) {
  ScratchFolder dir;
  EXPECT_EQ(read_text(dir.write("empty.txt", "")).value(), "");
  EXPECT_EQ(read_text(dir.write("le.txt", "\xFF\xFE\x41\x00"sv)).value(), "A");
  EXPECT_EQ(read_text(dir.write("1252.txt", "caf\xE9")).value(), "caf\xC3\xA9");
}

}  // namespace
}  // namespace parimonde::ingest

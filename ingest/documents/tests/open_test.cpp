/*
 * Checks how a path becomes an Opened: open first looks at what the path is, then at its
 * extension, and hands the file to a reader. Two helpers around the readers are tested directly:
 * guarded turns an exception into a refusal, and finish adds a refusal when too little text came
 * out. The preview tests cover Pages files, whose embedded PDF is copied to a temporary file,
 * passed to a callback and removed again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ingest/documents/open.hpp"
#include "ingest/documents/pages_preview.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/tests/zip_fixture.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;
using testing::write_zip;

// The two constants sit on either side of the limit for enough text: twenty words pass, nineteen
// are refused.
const std::string kTwentyWords =
    "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
    "sixteen seventeen eighteen nineteen twenty";
// Cuts at the last space, so the twentieth word goes and no space is left at the end. It must stay
// below kTwentyWords, from which it is initialised.
const std::string kNineteenWords = kTwentyWords.substr(0, kTwentyWords.rfind(' '));
const std::string kNoText =
    "no text came out of this, and nothing on it could be recognised as text either.";

TEST(Open, WhatThePathIs) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "Old.pages");
  EXPECT_EQ(open(dir / "Old.pages"), Opened::refused(kFolderRefusal));
  // A link is judged by what it leads to; its .txt name does not get the folder to the text
  // reader.
  std::filesystem::create_directory_symlink(dir / "Old.pages", dir / "link.txt");
  EXPECT_EQ(open(dir / "link.txt"), Opened::refused(kFolderRefusal));

  // A pipe has to be refused by its kind before it is opened: opening one to read waits for a
  // writer, and here there is none.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(open(dir / "pipe.txt"), Opened::refused(NOT_ORDINARY));

  // A missing file is left to its reader.
  EXPECT_EQ(open(dir / "gone.txt").refusal,
            "could not be read: No such file or directory (os error 2)");
}

TEST(Open, RefusedByExtension) {
  ScratchFolder dir;
  struct Case {
    const char* name;
    std::string refusal;
  };
  // A leading dot alone starts no extension and a trailing dot leaves an empty one, so ".pdf",
  // "README" and "trailing." share a sentence. Extensions are compared and shown in lower case.
  const Case cases[] = {
      {"notes.text", "nothing here reads a .text file"},
      {".pdf", "nothing here reads a . file"},
      {"README", "nothing here reads a . file"},
      {"trailing.", "nothing here reads a . file"},
      {"movie.MKV", "nothing here reads a .mkv file"},
      {"old.DOC",
       "This is the old Word format. Open it in Word and save as .docx, or export a PDF."},
      {"deck.key",
       "Keynote and Numbers files cannot be read directly. Export to PDF and try again."},
      {"sums.numbers",
       "Keynote and Numbers files cannot be read directly. Export to PDF and try again."},
  };
  for (const auto& c : cases) {
    // Twenty words in each file, so a refusal cannot come from the rule about short text.
    const auto path = dir.write(c.name, kTwentyWords);
    EXPECT_EQ(open(path), Opened::refused(c.refusal)) << c.name;
  }
}

TEST(Open, PlainTextAndTheShortTextRule) {
  ScratchFolder dir;
  Opened twenty = open(dir.write("Notes.MARKDOWN", kTwentyWords));
  EXPECT_EQ(twenty.text, kTwentyWords);
  EXPECT_FALSE(twenty.refusal.has_value());

  Opened nineteen = open(dir.write("n.csv", kNineteenWords));
  EXPECT_EQ(nineteen.text, kNineteenWords);  // kept beside the refusal
  EXPECT_EQ(nineteen.refusal, kNoText);

  // A CR LF pair is one line end and a lone CR is another, so the "\r\r\n" at the close gives two.
  Opened lines = open(dir.write("crlf.txt", kTwentyWords + "\r\nnext\rlast\r\r\n"));
  EXPECT_EQ(lines.text, kTwentyWords + "\nnext\nlast\n\n");
}

TEST(Open, ShortTextWithPictures) {
  Opened o;
  o.text = "one two three four five six seven eight nine ten eleven twelve";
  // Only the number of pictures matters here, so blank entries will do; they stay in place after
  // the refusal is set.
  o.inline_pictures.resize(2);
  finish(o);
  EXPECT_EQ(o.refusal, "no text came out of this, only 2 images. It is most likely a scan.");
  EXPECT_EQ(o.inline_pictures.size(), 2u);
  // Needed between the two calls: finish leaves a refusal that is already there, as the last check
  // shows, and the old sentence would stay.
  o.refusal.reset();
  o.inline_pictures.resize(1);
  finish(o);
  EXPECT_EQ(o.refusal, "no text came out of this, only 1 image. It is most likely a scan.");

  Opened refused = Opened::refused("its own reason");
  finish(refused);
  EXPECT_EQ(refused.refusal, "its own reason");
}

TEST(Open, GuardTurnsAFailureIntoItsSentence) {
  const auto stopped = [](std::string_view ext, std::string_view why) {
    return Opened::refused(
        "the reader for ." + std::string(ext) + " files stopped part way through this one (" +
        std::string(why) +
        "), so nothing has been taken from it. Re-saving or re-exporting it from the "
        "application that made it usually produces a file this can read.");
  };
  EXPECT_EQ(guarded("docx", []() -> Opened { throw std::runtime_error("bad table cell"); }),
            stopped("docx", "bad table cell"));
  // An int is no std::exception and has no message, so it gets the same stock reason as an
  // exception with an empty one.
  EXPECT_EQ(guarded("pdf", []() -> Opened { throw 42; }), stopped("pdf", "it gave no reason"));
  EXPECT_EQ(guarded("rtf", []() -> Opened { throw std::runtime_error(""); }),
            stopped("rtf", "it gave no reason"));
  Opened fine;
  fine.text = "kept";
  // A result that was returned passes unchanged, even with a single word: guarded does not apply
  // the short-text rule.
  EXPECT_EQ(guarded("txt", [&] { return fine; }), fine);
}

// Gives an empty string when the file cannot be opened, so a missing copy shows as a mismatch of
// text.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PagesPreview, FindsTheFirstPreviewAndRemovesItsCopy) {
  ScratchFolder dir;
  const auto path = dir / "Brief.pages";
  // Archive order decides between the two previews, and letter case in the name does not count, so
  // the one under Data wins.
  write_zip(path, {{"Index/Document.iwa", "iwa"},
                   {"Data/Preview.PDF", "%PDF data"},
                   {"QuickLook/Preview.pdf", "%PDF quicklook"}});
  std::filesystem::path seen;
  const Opened read = read_pages_preview(path, [&](const std::filesystem::path& pdf) {
    // Kept so that the path can be checked after the call. The copy exists only while the callback
    // runs, and only its owner may read or write it.
    seen = pdf;
    struct stat st {};
    EXPECT_EQ(::stat(pdf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Opened o;
    o.text = slurp(pdf);
    return o;
  });
  EXPECT_EQ(read.text, "%PDF data");
  EXPECT_TRUE(seen.filename().string().starts_with(".tmp"));
  EXPECT_EQ(seen.extension(), ".pdf");
  // Four for ".tmp", six characters that vary, four for ".pdf".
  EXPECT_EQ(seen.filename().string().size(), 14u);
  EXPECT_FALSE(std::filesystem::exists(seen));

  write_zip(path, {{"QuickLook/Preview.pdf", "%PDF quicklook"}});
  EXPECT_EQ(read_pages_preview(path,
                               [](const auto& pdf) {
                                 Opened o;
                                 o.text = slurp(pdf);
                                 return o;
                               })
                .text,
            "%PDF quicklook");
}

TEST(PagesPreview, Refusals) {
  ScratchFolder dir;
  // Fails the test if it is called, which shows that each refusal below comes before any PDF is
  // handed over.
  const auto never = [](const std::filesystem::path&) -> Opened {
    ADD_FAILURE() << "no PDF should be read";
    return {};
  };
  const auto path = dir / "Brief.pages";
  // The second name contains "preview.pdf" but does not end in it, so it is no preview.
  write_zip(path, {{"Index/Document.iwa", "iwa"}, {"preview.pdf.bak", "x"}});
  EXPECT_EQ(read_pages_preview(path, never).refusal,
            "This Pages file has no PDF preview. Export it as PDF or Word and try again.");

  EXPECT_EQ(read_pages_preview(dir.write("flat.pages", "plain"), never).refusal,
            "this does not look like a Pages document inside: Not a zip archive");
  EXPECT_EQ(read_pages_preview(dir / "gone.pages", never).refusal,
            "could not be opened: No such file or directory (os error 2)");

  write_zip(path, {{"preview.pdf", "%PDF"}});
  // The member holds four bytes; the declared 200 MiB alone brings the refusal.
  testing::declare_first_size(path, 200u << 20);
  EXPECT_EQ(read_pages_preview(path, never).refusal,
            "the PDF preview of this Pages file unpacks to 200 MB, which is more than this will "
            "hold in memory at once, so nothing has been taken from it.");
}

}  // namespace
}  // namespace parimonde::ingest

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "ingest/documents/open.hpp"
#include "ingest/documents/pdf_guard.hpp"
#include "ingest/documents/pdf_lost.hpp"
#include "ingest/documents/pdf_nesting.hpp"
#include "ingest/documents/pdf_objects.hpp"
#include "ingest/documents/tests/pdf_fixtures.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;
constexpr std::uint64_t MiB = 1'048'576;

// Deflated zeros, made once for each size in MiB.
const std::string& zeros(std::uint64_t mib) {
  static std::map<std::uint64_t, std::string> made;
  auto& z = made[mib];
  if (z.empty()) z = testing::zeros_deflated(mib * MiB);
  return z;
}

// A one-page PDF with an extra stream holding `raw` under `filter`.
std::filesystem::path with_stream(const ScratchFolder& dir, const char* file,
                                  const std::string& raw, QPDFObjectHandle filter) {
  QPDF pdf;
  pdf.emptyPDF();
  testing::add_page(pdf, "BT ET");
  pdf.getTrailer().replaceKey("/Extra",
                              pdf.makeIndirectObject(testing::raw_stream(pdf, raw, filter)));
  testing::write_pdf(pdf, dir / file);
  return dir / file;
}

TEST(PdfGuard, AFlateStreamPastTheCapIsRefusedAndOneBelowItPasses) {
  ScratchFolder dir;
  const auto flate = testing::name("/FlateDecode");
  EXPECT_EQ(guard_pdf_streams(with_stream(dir, "129.pdf", zeros(129), flate)), PdfGuard::refused);
  EXPECT_EQ(guard_pdf_streams(with_stream(dir, "100.pdf", zeros(100), flate)), PdfGuard::passed);
  // Without /Filter the data is never decoded, whatever it would inflate to.
  EXPECT_EQ(guard_pdf_streams(with_stream(dir, "raw.pdf", zeros(129), QPDFObjectHandle::newNull())),
            PdfGuard::passed);
}

TEST(PdfGuard, AFilterListBehindAReferenceIsFollowed) {
  ScratchFolder dir;
  QPDF pdf;
  pdf.emptyPDF();
  testing::add_page(pdf, "BT ET");
  auto stream = testing::raw_stream(pdf, zeros(129));
  stream.getDict().replaceKey("/Filter", pdf.makeIndirectObject(testing::names({"/FlateDecode"})));
  pdf.getTrailer().replaceKey("/Extra", pdf.makeIndirectObject(stream));
  testing::write_pdf(pdf, dir / "indirect.pdf");
  EXPECT_EQ(guard_pdf_streams(dir / "indirect.pdf"), PdfGuard::refused);
}

TEST(PdfGuard, StreamsDecodedWhileLoadingAreCapped) {
  ScratchFolder dir;
  // The cross-reference stream itself inflates past the cap.
  std::string file = "%PDF-1.5\n";
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const auto xref = file.size();
  const auto& bomb = zeros(129);
  file += "3 0 obj\n<< /Type /XRef /Size 4 /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " +
          std::to_string(bomb.size()) + " >>\nstream\n" + bomb + "\nendstream\nendobj\n";
  file += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const auto path = dir.write("xref.pdf", file);
  EXPECT_EQ(guard_pdf_streams(path), PdfGuard::refused);
  const auto loaded = load_pdf(path);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().over_cap);

  EXPECT_EQ(guard_pdf_streams(dir.write("not.pdf", "not a pdf at all")), PdfGuard::not_loaded);
}

// A PDF whose objects 3 on cannot be loaded: their offsets hold no "N 0 obj", only a stream
// of `each` inflating bytes.
std::string with_lost(int lost, const std::string& each, bool end_keyword = true) {
  std::string file = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  at.push_back(file.size());
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  at.push_back(file.size());
  file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  for (int i = 0; i < lost; ++i) {
    at.push_back(file.size());
    file += "junk\nstream\r\n" + each + (end_keyword ? "\nendstream\n" : "\n");
  }
  const auto xref = file.size();
  file += "xref\n0 " + std::to_string(at.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : at) file += fmt::format("{:010} 00000 n \n", o);
  file += "trailer\n<< /Size " + std::to_string(at.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

TEST(PdfGuard, LostObjectsShareOneBudget) {
  ScratchFolder dir;
  const auto each = zeros(120);
  EXPECT_EQ(guard_pdf_streams(dir.write("four.pdf", with_lost(4, each))), PdfGuard::passed);
  EXPECT_EQ(guard_pdf_streams(dir.write("five.pdf", with_lost(5, each))), PdfGuard::refused);
  // Without "endstream" each one's data runs to the end of the file.
  EXPECT_EQ(guard_pdf_streams(dir.write("open.pdf", with_lost(5, each, false))), PdfGuard::refused);
}

TEST(PdfLost, OffsetsAndKeywords) {
  using Id = QPDFObjGen;
  std::map<QPDFObjGen, QPDFXRefEntry> xref{{Id(1, 0), QPDFXRefEntry(1, 100, 0)},
                                           {Id(2, 0), QPDFXRefEntry(1, 200, 0)},
                                           {Id(3, 0), QPDFXRefEntry(2, 9, 0)},
                                           {Id(4, 1), QPDFXRefEntry(1, 300, 1)},
                                           {Id(5, 0), QPDFXRefEntry()}};
  EXPECT_EQ(lost_object_offsets(xref, {Id(1, 0), Id(4, 0)}),
            (std::vector<std::uint64_t>{200, 300}));

  ScratchFolder dir;
  const auto bomb = zeros(129);
  const std::string file = "aaaa stream\n" + bomb + "endstream tail";
  auto opened = open_ordinary(dir.write("raw", file));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(lost_objects_inflate_too_far(*opened, {0}));
  EXPECT_TRUE(lost_objects_inflate_too_far(*opened, {0, 2, 3}));            // one keyword, once
  EXPECT_FALSE(lost_objects_inflate_too_far(*opened, {100}));               // no "stream" after it
  EXPECT_FALSE(lost_objects_inflate_too_far(*opened, {file.size() + 10}));  // past the end

  // The second keyword is the one inside "endstream", whose data does not inflate.
  const auto& small = zeros(60);
  const std::string pair = "stream " + small + "endstream stream\n" + small;
  const auto second = pair.rfind("stream\n");
  auto two = open_ordinary(dir.write("two", pair));
  ASSERT_TRUE(two);
  EXPECT_FALSE(lost_objects_inflate_too_far(*two, {0, 1}, 100 * MiB));
  EXPECT_TRUE(lost_objects_inflate_too_far(*two, {0, second}, 100 * MiB));  // past what is left

  auto broken = open_ordinary(dir.write("broken", "stream not flate at all endstream"));
  ASSERT_TRUE(broken);
  EXPECT_FALSE(lost_objects_inflate_too_far(*broken, {0}));
}

// Whether `read` answers true in a child process, and the child's peak resident size.
std::pair<bool, std::uint64_t> in_child(const std::function<bool()>& read) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(read() ? 0 : 1);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
          static_cast<std::uint64_t>(usage.ru_maxrss) * 1024};
}

TEST(PdfGuard, ATooLargeFileAndTooDeepADrawingAreRefused) {
  ScratchFolder dir;
  // Ten gigabytes of nothing behind a PDF header: refused by its size, never read.
  {
    std::ofstream(dir / "huge.pdf", std::ios::binary) << "%PDF-1.4\n";
    std::filesystem::resize_file(dir / "huge.pdf", 10'000'000'000ULL);
  }
  EXPECT_EQ(open(dir / "huge.pdf"), Opened::refused(pdf_too_large(10'000'000'000ULL)));
  EXPECT_TRUE(pdf_too_large(10'000'000'000ULL).starts_with("this PDF is 9536 MB, "));
  const auto loaded = load_pdf(dir / "huge.pdf");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().too_large);

  struct Page {
    const char* file;
    std::string content;
    PdfGuard guard;
  };
  std::string deep;
  for (int i = 0; i < 2'000'000; ++i) deep += "q ";
  std::string balanced, quoted = "BT (";
  for (int i = 0; i < 20'000; ++i) balanced += "q 1 0 0 1 0 0 cm Q ";
  for (int i = 0; i < 5'000; ++i) quoted += "q [ << ";
  quoted += ") Tj ET BI /W 1 /H 1 ID q[[<< EI ";
  const std::vector<Page> pages{
      {"deep.pdf", deep, PdfGuard::too_deep},
      {"deep-arrays.pdf", std::string(5'000, '[') + std::string(5'000, ']'), PdfGuard::too_deep},
      {"balanced.pdf", balanced, PdfGuard::passed},
      {"quoted.pdf", quoted, PdfGuard::passed},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.file);
    QPDF pdf;
    pdf.emptyPDF();
    testing::add_page(pdf, page.content);
    testing::write_pdf(pdf, dir / page.file);
    EXPECT_EQ(guard_pdf_streams(dir / page.file), page.guard);
  }
  // A form drawn by the page counts as the page does.
  QPDF form_pdf;
  form_pdf.emptyPDF();
  auto form = testing::raw_stream(form_pdf, deep);
  form.getDict().replaceKey("/Subtype", testing::name("/Form"));
  auto xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Fx", form_pdf.makeIndirectObject(form));
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  testing::add_page(form_pdf, "/Fx Do", resources);
  testing::write_pdf(form_pdf, dir / "form.pdf");
  EXPECT_EQ(guard_pdf_streams(dir / "form.pdf"), PdfGuard::too_deep);

  // The page of two million nested states is refused whole, in little memory.
  const auto [refused, peak] =
      in_child([&] { return open(dir / "deep.pdf") == Opened::refused(pdf_nests_too_deep()); });
  EXPECT_TRUE(refused);
  EXPECT_LT(peak, 200 * MiB);
}

}  // namespace
}  // namespace parimonde::ingest

namespace parimonde::ingest {
namespace {

// Content-stream syntax decides what counts: the same bytes give the same verdict whole
// and one byte at a time, so nothing depends on where a write ends (inside a string, just
// after its backslash, inside a comment or a hexadecimal string).
TEST(NestingCount, WhatCountsHoweverTheBytesArrive) {
  auto times = [](std::string_view piece, std::uint32_t n) {
    std::string out;
    for (std::uint32_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::uint32_t past = kPdfNestingCap + 1;
  const std::pair<std::string, bool> cases[] = {
      {times("q ", past), true},
      {times("q ", kPdfNestingCap) + times("Q ", kPdfNestingCap) + "q", false},
      {times("[", past), true},
      {times("<<", past), true},
      {"(" + times("q \\) ( ", past) + times(")", past + 1) + " q", false},
      {"(\\\\)" + times("q ", past), true},  // an escaped backslash does not escape ")"
      {"% " + times("q ", past) + "\n Q", false},
      {"<" + times("71", past) + "> " + times("q ", 2), false},
      {"BI /W 1 ID " + times("q", past) + " EI " + times("q ", 3), false},
      {"qq " + times("q\tQ\r", past), false},  // "qq" is no operator
  };
  for (const auto& [content, deep] : cases) {
    SCOPED_TRACE(content.substr(0, 40));
    NestingCount whole;
    whole.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    whole.finish();
    EXPECT_EQ(whole.too_deep(), deep);
    NestingCount bytes;
    for (const char c : content) bytes.write(reinterpret_cast<const unsigned char*>(&c), 1);
    bytes.finish();
    EXPECT_EQ(bytes.too_deep(), deep);
  }
}

}  // namespace
}  // namespace parimonde::ingest

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "ingest/documents/pdf_guard.hpp"
#include "ingest/documents/pdf_lost.hpp"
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

}  // namespace
}  // namespace parimonde::ingest

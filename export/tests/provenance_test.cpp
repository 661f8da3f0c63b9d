// Where a value was read: portable names, the locator's parts and the record's exact bytes.
#include "export/provenance.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/json_write.hpp"

namespace parimonde::exporting {
namespace {

using store::model::Provenance;

TEST(PortableNames, KeepOnlyTheLastPiece) {
  struct Case {
    std::string_view in, reference, document;
  };
  // A reference is cut at either kind of slash, a document only at `/`, hence the two answers for
  // `a/b\c.txt`. A trailing slash leaves a reference empty, but the document falls back to the
  // folder's name, and to the whole text where there is no name, as in `../..`.
  for (const Case& c : std::initializer_list<Case>{
           {"C:\\scans\\p1.png", "p1.png", "C:\\scans\\p1.png"},
           {"/home/ann/report.pdf", "report.pdf", "report.pdf"},
           {"a/b\\c.txt", "c.txt", "b\\c.txt"},
           {"/", "", "/"},
           {"folder/", "", "folder"},
           {"../..", "..", "../.."},
           {"plain", "plain", "plain"},
           {"", "", ""},
       }) {
    EXPECT_EQ(portable_reference(c.in), c.reference) << c.in;
    EXPECT_EQ(portable_document(c.in), c.document) << c.in;
  }
  // A name that is not valid UTF-8 is not cut at all; the whole path comes back.
  EXPECT_EQ(portable_document("/x/\xff.pdf"), "/x/\xff.pdf");
}

Provenance at(std::string document) {
  Provenance p;
  p.document = std::move(document);
  return p;
}

TEST(ProvenanceLocator, JoinsThePartsThatArePresent) {
  auto sheet = at("/data/prices.xlsx");
  sheet.sheet = "prices";
  // A sheet called the same as the workbook without its extension adds nothing, so it is left out.
  // `2024` differs and is shown.
  EXPECT_EQ(provenance_locator(sheet, std::nullopt), "prices.xlsx");
  sheet.sheet = "2024";
  EXPECT_EQ(provenance_locator(sheet, std::nullopt), "prices.xlsx \u00b7 sheet 2024");

  auto scan = at("/scans/lease.pdf");
  scan.page = 3;
  // The out-of-range width is held at 100% and the NaN height reads as 0%.
  scan.rect = store::model::FocalRegion{0.1f, 0.25f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
  scan.confidence = 0.87f;
  // The reference stands in place of the document's own name, so `lease.pdf` does not appear.
  EXPECT_EQ(provenance_locator(scan, "C:\\scans\\p1.png"),
            "p1.png \u00b7 page 3 \u00b7 OCR region x=10.0%, y=25.0%, width=100.0%, height=0.0% "
            "\u00b7 read off the page, 87% sure");
  // A reference given empty still stands for the document.
  EXPECT_EQ(provenance_locator(at("/a/b.pdf"), std::string()), "");
  EXPECT_EQ(provenance_locator(at(""), std::nullopt), "");
}

TEST(ProvenanceRecord, WritesItsKeysInByteOrderWithWidenedNumbers) {
  auto p = at("/docs/report.pdf");
  p.page = 7;
  // The float nearest 0.9 is 0.8999999761581421 once widened to double, and the record writes that
  // value without rounding it back.
  p.confidence = 0.9f;
  // JSON has no infinity, so the width is written as null.
  p.rect = store::model::FocalRegion{0.5f, 1.0f, std::numeric_limits<float>::infinity(), 0.25f};
  p.span.quote = "never written";
  support::json::Writer w;
  w.value(provenance_record(p, "/docs/report.pdf:7-9"));
  // The nested keys are sorted too, and the reference loses its folders but keeps the `:7-9` after
  // the name.
  EXPECT_EQ(w.text(),
            R"({"confidence":0.8999999761581421,"document":"report.pdf","page":7,)"
            R"("rect":{"coordinate_space":"normalized_page","height":0.25,"width":null,"x":0.5,)"
            R"("y":1.0},"sheet":null,"source_ref":"report.pdf:7-9"})");

  support::json::Writer bare;
  bare.value(provenance_record(at("notes.txt"), std::nullopt));
  // Absent parts are written as null, so a record has the same top-level keys whatever is known.
  EXPECT_EQ(bare.text(), R"({"confidence":null,"document":"notes.txt","page":null,"rect":null,)"
                         R"("sheet":null,"source_ref":null})");
}

}  // namespace
}  // namespace parimonde::exporting

#include "ingest/pdf_guard.hpp"

#include <set>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "ingest/pdf_lost.hpp"
#include "ingest/pdf_nesting.hpp"
#include "ingest/pdf_objects.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {

std::string pdf_unpacks_too_far() {
  return fmt::format(
      "something inside this PDF unpacks to more than {} MB, which is more than this will hold "
      "in memory at once, so nothing has been taken from it. A file gets that way from being "
      "generated rather than saved by hand; opening it in a viewer and printing it to a new "
      "PDF usually settles it.",
      kPdfStreamCap / 1'048'576);
}

std::string pdf_too_large(std::uint64_t size) {
  return fmt::format(
      "this PDF is {} MB, which is more than this will read, so nothing has been taken from it. "
      "The limit is {} MB; a document that size is usually a scan, and saving it again at a "
      "lower resolution or in parts brings it within reach.",
      size / 1'048'576, kPdfFileCap / 1'048'576);
}

std::string pdf_nests_too_deep() {
  return fmt::format(
      "a page of this PDF nests its drawing more than {} levels deep, which no ordinary document "
      "does and which would take more memory than this will give it, so nothing has been taken "
      "from it. Opening it in a viewer and printing it to a new PDF usually settles it.",
      kPdfNestingCap);
}

namespace {

// Page contents and form XObjects: the streams that are drawn.
bool content_stream(QPDFObjectHandle& object, const std::set<QPDFObjGen>& page_contents) {
  if (page_contents.count(object.getObjGen()) != 0) return true;
  auto subtype = object.getDict().getKey("/Subtype");
  return subtype.isName() && subtype.getName() == "/Form";
}

std::set<QPDFObjGen> page_contents(QPDF& pdf) {
  std::set<QPDFObjGen> found;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    auto contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isStream()) found.insert(contents.getObjGen());
    if (!contents.isArray()) continue;
    for (auto& item : contents.aitems())
      if (item.isStream()) found.insert(item.getObjGen());
  }
  return found;
}

}  // namespace

PdfGuard guard_pdf_streams(const std::filesystem::path& path) {
  auto pdf = load_pdf(path);
  if (!pdf) return pdf.error().over_cap ? PdfGuard::refused : PdfGuard::not_loaded;
  OverrunWatch watch;
  std::set<QPDFObjGen> loaded;
  std::map<QPDFObjGen, QPDFXRefEntry> xref;
  try {
    // The table as the file gives it: resolving may rebuild it without the lost objects.
    xref = (*pdf)->getXRefTable();
    std::set<QPDFObjGen> contents;
    try {
      contents = page_contents(**pdf);
    } catch (const std::exception&) {
      // A broken page tree leaves only the forms to be counted.
    }
    auto check = [&](QPDFObjectHandle object) {
      if (!object.isNull()) loaded.insert(object.getObjGen());
      if (!object.isStream()) return PdfGuard::passed;
      if (content_stream(object, contents)) {
        NestingCount nesting;
        if (auto length = pipe_stream(object, nesting); !length && length.error().over_cap)
          return PdfGuard::refused;
        nesting.finish();
        return nesting.too_deep() ? PdfGuard::too_deep : PdfGuard::passed;
      }
      if (stream_filters(object).empty()) return PdfGuard::passed;
      if (auto length = measure_stream(object); !length && length.error().over_cap)
        return PdfGuard::refused;
      return PdfGuard::passed;
    };
    // Every object of the table, then those a rebuilt table found besides; resolving them
    // decodes the object streams, under the cap of the filters. (Asking for all objects at
    // once would also walk every reference of every object, which costs more than this.)
    std::set<QPDFObjGen> seen;
    for (const bool rebuilt : {false, true}) {
      const auto table = rebuilt ? (*pdf)->getXRefTable() : xref;
      for (const auto& [og, entry] : table) {
        if (!seen.insert(og).second) continue;
        if (const auto verdict = check((*pdf)->getObject(og)); verdict != PdfGuard::passed)
          return verdict;
      }
    }
  } catch (const std::exception&) {
    return watch.hit() ? PdfGuard::refused : PdfGuard::not_loaded;
  }
  if (watch.hit()) return PdfGuard::refused;
  pdf->reset();

  const auto offsets = lost_object_offsets(xref, loaded);
  if (offsets.empty()) return PdfGuard::passed;
  auto file = open_ordinary(path);
  if (!file) return PdfGuard::passed;
  return lost_objects_inflate_too_far(*file, offsets) ? PdfGuard::refused : PdfGuard::passed;
}

}  // namespace parimonde::ingest

#include "ingest/documents/pdf_guard.hpp"

#include <set>

#include <fmt/format.h>

#include "ingest/documents/pdf_lost.hpp"
#include "ingest/documents/pdf_objects.hpp"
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

PdfGuard guard_pdf_streams(const std::filesystem::path& path) {
  auto pdf = load_pdf(path);
  if (!pdf) return pdf.error().over_cap ? PdfGuard::refused : PdfGuard::not_loaded;
  OverrunWatch watch;
  std::set<QPDFObjGen> loaded;
  std::map<QPDFObjGen, QPDFXRefEntry> xref;
  try {
    // The table as the file gives it: resolving may rebuild it without the lost objects.
    xref = (*pdf)->getXRefTable();
    // Resolving every object decodes the object streams, under the cap of the filters.
    for (auto& object : (*pdf)->getAllObjects()) {
      if (!object.isNull()) loaded.insert(object.getObjGen());
      if (!object.isStream() || stream_filters(object).empty()) continue;
      if (auto length = measure_stream(object); !length && length.error().over_cap)
        return PdfGuard::refused;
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

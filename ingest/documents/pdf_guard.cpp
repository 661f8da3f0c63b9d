/*
 * Walks a loaded PDF and decodes its streams to find out whether any passes a size or nesting cap.
 * The objects are resolved first, which also gathers the streams and the ids of page contents; the
 * streams are decoded after that, the caller's `then` sees the document, and the objects that did
 * not load are looked for in the raw file last. The three message functions word the refusals for
 * the callers.
 */
#include "ingest/documents/pdf_guard.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "ingest/documents/pdf_lost.hpp"
#include "ingest/documents/pdf_nesting.hpp"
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
  // A page's content stream does not say what it is, so it is known by its id, collected from the
  // page objects; a form names itself in its dictionary.
  if (page_contents.count(object.getObjGen()) != 0) return true;
  auto subtype = object.getDict().getKey("/Subtype");
  return subtype.isName() && subtype.getName() == "/Form";
}

// The streams a page object draws from, added to `found`.
void add_page_contents(QPDFObjectHandle& object, std::set<QPDFObjGen>& found) {
  // A page may hold one content stream or an array of them, and both are collected. This must be
  // complete before any stream is judged, because a page can come later in the table than its
  // contents.
  if (!object.isDictionary()) return;
  auto type = object.getKey("/Type");
  if (!type.isName() || type.getName() != "/Page") return;
  auto contents = object.getKey("/Contents");
  if (contents.isStream()) found.insert(contents.getObjGen());
  if (!contents.isArray()) return;
  for (auto& item : contents.aitems())
    if (item.isStream()) found.insert(item.getObjGen());
}

}  // namespace

PdfGuard guard_pdf_streams(const std::filesystem::path& path) {
  return guard_pdf_streams(path, [](QPDF&) {});
}

PdfGuard guard_pdf_streams(const std::filesystem::path& path,
                           const std::function<void(QPDF&)>& then) {
  auto pdf = load_pdf(path);
  if (!pdf) return pdf.error().over_cap ? PdfGuard::refused : PdfGuard::not_loaded;
  // Covers the walk below; an overrun during loading has already come back as `over_cap`.
  OverrunWatch watch;
  std::set<QPDFObjGen> loaded;
  std::map<QPDFObjGen, QPDFXRefEntry> xref;
  try {
    // The table as the file gives it: resolving may rebuild it without the lost objects.
    xref = (*pdf)->getXRefTable();
    // Every object of the table, then those a rebuilt table found besides; resolving them
    // decodes the object streams, under the cap of the filters. (Asking for all objects at
    // once would also walk every reference of every object, which costs more than this.)
    std::set<QPDFObjGen> seen, contents;
    std::vector<QPDFObjectHandle> streams;
    for (const bool rebuilt : {false, true}) {
      const auto table = rebuilt ? (*pdf)->getXRefTable() : xref;
      for (const auto& [og, entry] : table) {
        if (!seen.insert(og).second) continue;
        auto object = (*pdf)->getObject(og);
        // An object that resolves to null counts as not loaded, and is searched for in the raw
        // file later if the first table lists it.
        if (!object.isNull()) loaded.insert(og);
        if (object.isStream()) streams.push_back(object);
        add_page_contents(object, contents);
      }
    }
    for (auto& stream : streams) {
      if (content_stream(stream, contents)) {
        NestingCount nesting;
        // A decoding that fails for another reason does not refuse the file; the nesting seen up
        // to that point is still judged.
        if (auto length = pipe_stream(stream, nesting); !length && length.error().over_cap)
          return PdfGuard::refused;
        nesting.finish();
        if (nesting.too_deep()) return PdfGuard::too_deep;
      } else if (!stream_filters(stream).empty()) {
        // Streams without a filter are left out, as their data cannot grow beyond its size in the
        // file.
        if (auto length = measure_stream(stream); !length && length.error().over_cap)
          return PdfGuard::refused;
      }
    }
  } catch (const std::exception&) {
    return watch.hit() ? PdfGuard::refused : PdfGuard::not_loaded;
  }
  // The walk can end normally although a cap was hit, since qpdf may have turned the exception
  // into a warning.
  if (watch.hit()) return PdfGuard::refused;
  // Outside the try block, so an exception from `then` reaches the caller. The document is
  // released right after it, and `then` must not keep a reference.
  then(**pdf);
  pdf->reset();

  const auto offsets = lost_object_offsets(xref, loaded);
  if (offsets.empty()) return PdfGuard::passed;
  auto file = open_ordinary(path);
  if (!file) return PdfGuard::passed;
  return lost_objects_inflate_too_far(*file, offsets) ? PdfGuard::refused : PdfGuard::passed;
}

}  // namespace parimonde::ingest

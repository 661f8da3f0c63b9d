#include "ingest/documents/pdf_reader.hpp"

#include <sys/stat.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "ingest/documents/pdf_guard.hpp"
#include "ingest/documents/pdf_headings.hpp"
#include "ingest/documents/pdf_objects.hpp"
#include "ingest/documents/pdf_pixels.hpp"
#include "ingest/documents/pdf_text.hpp"
#include "ingest/documents/tidy.hpp"
#include "ingest/path_names.hpp"
#include "ingest/pictures/picture_kind.hpp"
#include "ingest/pictures/recogniser.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {
namespace {

// Page texts until the first page that cannot be read, laid out as well; the layout stands
// only when every page of the document laid out.
struct PageTexts {
  std::vector<std::string> texts;
  std::optional<std::vector<std::vector<PdfLine>>> layout;
};

PageTexts read_pages(const PdfText& doc) {
  PageTexts out;
  PdfLayout layout;
  bool laid = true;
  for (std::uint64_t n = 1;; ++n) {
    auto page = doc.page(n);
    std::optional<std::string> text = page ? page->text() : std::nullopt;
    if (!text) {
      laid = laid && n > doc.page_count();
      break;
    }
    out.texts.push_back(std::move(*text));
    if (laid) laid = page->lay_out(layout);
  }
  if (laid) out.layout = layout.take_pages();
  return out;
}

// Whether the text holds anything but white space and page breaks.
bool has_ink(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos;
}

}  // namespace

Opened join_pages(const std::vector<std::string>& pages) {
  Opened o;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (k > 0) o.text += '\f';
    Region r;
    r.start = o.text.size();
    o.text += tidy(pages[k]);
    r.end = o.text.size();
    r.page = k + 1;
    o.regions.push_back(r);
  }
  return o;
}

std::vector<Inline> embedded_pictures(QPDF& pdf) {
  std::vector<Inline> found;
  std::vector<QPDFPageObjectHelper> pages;
  try {
    pages = QPDFPageDocumentHelper(pdf).getAllPages();
  } catch (const std::exception&) {
    return found;
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    try {
      auto resources = pages[i].getObjectHandle().getKey("/Resources");
      if (resources.isIndirect() || !resources.isDictionary()) continue;
      auto xobjects = resources.getKey("/XObject");
      if (xobjects.isIndirect() || !xobjects.isDictionary()) continue;
      for (auto& [key, value] : xobjects.ditems()) {
        if (!value.isStream()) continue;
        auto subtype = value.getDict().getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Image") continue;
        // A JPEG behind other filters comes out of them first, under the cap.
        const auto filters = stream_filters(value);
        std::string bytes;
        if (filters.size() > 1 && filters.back() == "/DCTDecode") {
          auto jpeg = stored_jpeg(value);
          if (!jpeg) continue;
          bytes = std::move(*jpeg);
        } else {
          const auto raw = value.getRawStreamData();
          bytes.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        }
        const auto kind = kind_of(bytes);
        if (bytes.empty() || !kind) continue;
        Inline picture;
        picture.page = i + 1;
        picture.bytes = std::move(bytes);
        picture.kind = std::string(*kind);
        const std::string_view name = std::string_view(key).substr(key.starts_with('/') ? 1 : 0);
        if (support::valid_utf8(name)) picture.name = std::string(name);
        found.push_back(std::move(picture));
      }
    } catch (const std::exception&) {
      continue;
    }
  }
  return found;
}

void place_pictures(std::vector<Inline>& pictures, std::string_view text) {
  std::vector<std::uint64_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\f') starts.push_back(i + 1);
  for (auto& picture : pictures) {
    const std::uint64_t page = picture.page.value_or(1);
    picture.at = page >= 1 && page <= starts.size() ? starts[page - 1] : starts.back();
  }
}

std::vector<Inline> embedded_pictures(const std::filesystem::path& path, std::string_view text) {
  std::vector<Inline> found;
  if (auto pdf = load_pdf(path)) found = embedded_pictures(**pdf);
  place_pictures(found, text);
  return found;
}

Opened from_pdf(const std::filesystem::path& path) { return read_pdf(path, shared_recogniser); }

Opened read_pdf(const std::filesystem::path& path, const EngineSource& engine) {
  // Too large a file is refused before anything walks it.
  if (struct stat st{};
      ::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kPdfFileCap)
    return Opened::refused(pdf_too_large(static_cast<std::uint64_t>(st.st_size)));
  // The pictures are taken from the document the guard loaded, which is not loaded again.
  std::optional<std::vector<Inline>> pictures;
  switch (guard_pdf_streams(path, [&](QPDF& pdf) { pictures = embedded_pictures(pdf); })) {
    case PdfGuard::refused:
      return Opened::refused(pdf_unpacks_too_far());
    case PdfGuard::too_deep:
      return Opened::refused(pdf_nests_too_deep());
    case PdfGuard::passed:
    case PdfGuard::not_loaded:
      break;
  }
  PageTexts pages;
  {
    auto doc = PdfText::open(path);
    if (!doc) return Opened::refused("this PDF could not be read: " + doc.error());
    pages = read_pages(*doc);
  }
  if (pages.layout) preserve_pdf_headings(pages.texts, *pages.layout);
  Opened opened = join_pages(pages.texts);
  // A prefix never holds more words than the whole, so a long text is settled by its start.
  const bool enough = Opened::worth_reading(std::string_view(opened.text).substr(0, 4096)) ||
                      Opened::worth_reading(opened.text);
  if (!enough) {
    auto scanned = recognise_scanned(path, engine);
    // Recognition that read nothing, because the pages had nothing to read, leaves the few
    // words the text layer had.
    if (scanned.replaced && (has_ink(scanned.text) || !has_ink(opened.text))) {
      opened.text = std::move(scanned.text);
      opened.regions = std::move(scanned.regions);
    }
    opened.refusal = std::move(scanned.note);
  }
  if (pictures) {
    opened.inline_pictures = std::move(*pictures);
    place_pictures(opened.inline_pictures, opened.text);
  } else {
    opened.inline_pictures = embedded_pictures(path, opened.text);
  }
  return opened;
}

}  // namespace parimonde::ingest

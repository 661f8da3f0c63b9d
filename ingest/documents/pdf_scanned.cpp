/*
 * Turns a PDF's page pictures into text with positions. `recognise_scanned` gets the recogniser,
 * loads the file and has `page_pictures` choose and convert one image a page on the calling
 * thread; workers then read those pictures, sharing an atomic counter, and `merge_recognised`
 * joins the results in page order. A problem with one page becomes a line in the troubles and the
 * rest go on, while one that stops the whole run returns a note alone, with `replaced` false.
 */
#include "ingest/documents/pdf_scanned.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "ingest/documents/pdf_objects.hpp"
#include "ingest/documents/pdf_pixels.hpp"
#include "ingest/pictures/confidence_gate.hpp"
#include "ingest/pictures/onnx_runtime.hpp"
#include "support/side_by_side.hpp"
#include "ingest/vetted.hpp"
#include "support/io_error.hpp"

namespace parimonde::ingest {
namespace {

// The resource dictionaries to look in: the page's own, written in place, then those the
// page and its ancestors refer to.
std::vector<QPDFObjectHandle> resource_dictionaries(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> found;
  if (auto own = page.getKey("/Resources"); !own.isIndirect() && own.isDictionary())
    found.push_back(own);
  // A /Parent chain may loop back on itself; stopping at a node already seen ends the walk.
  std::set<QPDFObjGen> seen;
  for (auto node = page; node.isDictionary();) {
    if (auto r = node.getKey("/Resources"); r.isIndirect() && r.isDictionary()) found.push_back(r);
    auto parent = node.getKey("/Parent");
    if (!parent.isIndirect() || !seen.insert(parent.getObjGen()).second) break;
    node = parent;
  }
  return found;
}

std::int64_t saturating_area(long long w, long long h) {
  std::int64_t area;
  // Signed overflow is undefined, so a product that does not fit becomes the limit of its sign and
  // can still be compared.
  if (__builtin_mul_overflow(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), &area))
    return (w < 0) != (h < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
  return area;
}

std::optional<QPDFObjectHandle> largest_image(const std::vector<QPDFObjectHandle>& dictionaries) {
  std::optional<QPDFObjectHandle> chosen;
  std::int64_t chosen_area = 0;
  for (auto resources : dictionaries) {
    auto xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) continue;
    for (auto& [key, value] : xobjects.ditems()) {
      if (!value.isStream()) continue;
      auto dict = value.getDict();
      auto subtype = dict.getKey("/Subtype");
      auto w = dict.getKey("/Width"), h = dict.getKey("/Height");
      if (!subtype.isName() || subtype.getName() != "/Image") continue;
      if (w.isIndirect() || h.isIndirect() || !w.isInteger() || !h.isInteger()) continue;
      const auto area = saturating_area(w.getIntValue(), h.getIntValue());
      // The first image is taken whatever its area, leaving `pixels` to refuse a zero size. Ties
      // keep the earlier one, so the page's own dictionary wins over its ancestors': areas 600,
      // 900 and 900 choose the second.
      if (!chosen || area > chosen_area) {
        chosen = value;
        chosen_area = area;
      }
    }
  }
  return chosen;
}

// The media box of the page or of one of its seven nearest ancestors.
std::optional<std::array<float, 4>> media_box(QPDFObjectHandle page) {
  auto node = page;
  // The limit also ends a chain of parents that loops. The first array found settles it, with 0
  // for a value that is missing or no number; `page_pictures` turns down a box without width or
  // height.
  for (int looked = 0; looked < 8; ++looked) {
    if (auto box = node.getKey("/MediaBox"); !box.isIndirect() && box.isArray()) {
      std::array<float, 4> a{0, 0, 0, 0};
      for (int i = 0; i < 4 && i < box.getArrayNItems(); ++i)
        if (auto v = box.getArrayItem(i); !v.isIndirect() && v.isNumber())
          a[static_cast<std::size_t>(i)] = static_cast<float>(v.getNumericValue());
      return a;
    }
    auto parent = node.getKey("/Parent");
    if (!parent.isIndirect() || !parent.isDictionary()) return std::nullopt;
    node = parent;
  }
  return std::nullopt;
}

// Pages read at once: one a core the process may use, at most four, since each page in
// hand holds its picture and the recogniser's working memory for it.
std::size_t pages_side_by_side() {
  return static_cast<std::size_t>(std::min(onnx::usable_cores(), 4));
}

std::string not_opened(std::string_view why) {
  return fmt::format("this PDF could not be opened: {}", why);
}

}  // namespace

Pictures page_pictures(QPDF& pdf) {
  Pictures out;
  std::uint64_t n = 0;
  for (auto& helper : QPDFPageDocumentHelper(pdf).getAllPages()) {
    // Counted before anything can skip the page, so later pages keep their true numbers.
    ++n;
    auto trouble = [&](std::string_view why) {
      out.troubles.push_back(fmt::format("page {} {}", n, why));
    };
    auto page = helper.getObjectHandle();
    std::vector<QPDFObjectHandle> dictionaries;
    try {
      dictionaries = resource_dictionaries(page);
    } catch (const std::exception& e) {
      trouble(fmt::format("has no resources to read: {}", pdf_error_text(e)));
      continue;
    }
    auto image = largest_image(dictionaries);
    if (!image) {
      trouble("has no images on it, so there is nothing to recognise");
      continue;
    }
    auto bytes = pixels(*image);
    if (!bytes) {
      trouble(bytes.error());
      continue;
    }
    auto dict = image->getDict();
    // Neither is zero here, since `pixels` refuses such an image, so the scale below can divide by
    // them.
    const auto w = static_cast<float>(image_dimension(dict, "/Width"));
    const auto h = static_cast<float>(image_dimension(dict, "/Height"));
    Picture picture{std::move(*bytes), n, {1, 1}, {w, h}};
    if (const auto box = media_box(page)) {
      const auto& a = *box;
      const float width = std::fabs(a[2] - a[0]), height = std::fabs(a[3] - a[1]);
      // Corners may come in either order, hence the absolute values. A 612 by 792 box over a 2550
      // by 3300 picture gives a scale of 0.24 both ways; a flat box leaves the scale at 1 and the
      // size in pixels.
      if (width > 0 && a[3] - a[1] != 0) {
        picture.scale = {width / w, height / std::max(h, 1.0f)};
        picture.size = {width, height};
      }
    }
    out.pictures.push_back(std::move(picture));
  }
  return out;
}

ScanReading merge_recognised(const std::vector<RecognisedPage>& pages,
                             std::vector<std::string> troubles) {
  ScanReading out;
  out.replaced = true;
  std::string& t = out.text;
  std::vector<std::string> unclear;
  std::uint64_t c = 1;
  for (const auto& p : pages) {
    if (!t.empty() && t.ends_with('\n') && !t.ends_with("\n\n")) t += '\n';
    // `c` is the page the text has reached and only moves forward, so `pages` must be in page
    // order. If pages 1 and 3 were read, two form feeds come before page 3. They go in ahead of
    // the confidence check so that a page left out still holds its place, which `place_pictures`
    // counts on.
    for (; c < p.page; ++c) t += '\f';
    if (auto refusal = unclear_refusal(p.read.regions, fmt::format("page {}", p.page))) {
      unclear.push_back(std::move(*refusal));
      continue;
    }
    // Regions count from the start of their own page's text, so they move by what is already
    // there: after 120 bytes, 5 to 30 becomes 125 to 150.
    const std::uint64_t o = t.size();
    t += p.read.text;
    for (auto r : p.read.regions) {
      r.start += o;
      r.end += o;
      if (r.rect) {
        auto& q = *r.rect;
        q = {q[0] * p.scale[0], q[1] * p.scale[1], q[2] * p.scale[0], q[3] * p.scale[1]};
      }
      r.size = p.size;
      out.regions.push_back(r);
    }
  }
  troubles.insert(troubles.end(), unclear.begin(), unclear.end());
  if (!troubles.empty()) {
    std::string note;
    for (const auto& trouble : troubles) note += (note.empty() ? "" : " ") + trouble;
    out.note = std::move(note);
  }
  return out;
}

ScanReading recognise_scanned(const std::filesystem::path& path, const EngineSource& engine) {
  auto kept = [](std::string note) {
    ScanReading r;
    r.note = std::move(note);
    return r;
  };
  const auto recogniser = engine();
  if (!recogniser) return kept(recogniser.error());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kept(not_opened(support::IoError::last().message()));
  // Checked before loading, since opening a named pipe could wait for a writer that never comes.
  if (!S_ISREG(st.st_mode)) return kept(not_opened(NOT_ORDINARY));
  auto pdf = load_pdf(path);
  if (!pdf) return kept(not_opened(pdf.error().message));

  Pictures walked;
  try {
    walked = page_pictures(**pdf);
  } catch (const std::exception& e) {
    return kept(not_opened(pdf_error_text(e)));
  }
  // The pictures own their bytes, so the document can go before recognition needs memory.
  pdf->reset();
  // Pages are read side by side, each picture let go once it is read.
  auto& pictures = walked.pictures;
  // One slot a picture, made before the work starts: each worker writes only the slots it drew
  // from `next`, so no lock is needed and page order holds whichever finishes first.
  std::vector<std::optional<Recognised>> texts(pictures.size());
  std::atomic<std::size_t> next{0};
  auto work = [&](std::size_t) {
    for (std::size_t i; (i = next++) < pictures.size();) {
      texts[i] = (*recogniser)->read_page(pictures[i].bytes, pictures[i].page);
      std::string().swap(pictures[i].bytes);
    }
  };
  support::side_by_side(std::min(pictures.size(), pages_side_by_side()), work);
  std::vector<RecognisedPage> read;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& picture = pictures[i];
    if (!texts[i]) {
      walked.troubles.push_back(
          fmt::format("page {} could not be recognised at all", picture.page));
      continue;
    }
    read.push_back({std::move(*texts[i]), picture.page, picture.scale, picture.size});
  }
  // Even with no page read this comes back as replaced, with empty text; `read_pdf` then decides
  // whether the text layer's words stay.
  return merge_recognised(read, std::move(walked.troubles));
}

}  // namespace parimonde::ingest

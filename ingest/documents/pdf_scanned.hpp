// Reading a scanned PDF by OCR: the largest picture of every page goes to the text
// recogniser, and what it read with enough confidence, page by page, becomes the document's
// text, each line keeping its page, its rectangle in page units and the page's size. Every
// page left out is named in one note. Runs only when the text layer holds next to nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

// The picture chosen for one page. `scale` is page units per picture pixel (horizontal,
// vertical); `size` the page's size in page units, or the picture's in pixels when the
// page has no usable media box.
struct Picture {
  std::string bytes;
  std::uint64_t page = 0;
  std::array<float, 2> scale{1, 1};
  std::array<float, 2> size{0, 0};
};

struct Pictures {
  std::vector<Picture> pictures;      // in page order
  std::vector<std::string> troubles;  // "page {n} {why}", one a page without a picture
};

// The largest image of every page, made into a picture file.
Pictures page_pictures(QPDF& pdf);

// A page the recogniser read, with its picture's page, scale and size.
struct RecognisedPage {
  Recognised read;
  std::uint64_t page = 0;
  std::array<float, 2> scale{1, 1};
  std::array<float, 2> size{0, 0};
};

struct ScanReading {
  bool replaced = false;  // false: the note alone, the reader's text and regions stand
  std::string text;
  std::vector<Region> regions;
  std::optional<std::string> note;  // the troubles joined by one space
};

// The pages laid out as a document text: page k after k - 1 form feeds, a page below the
// confidence gate left out; `troubles` are noted first, then the gated pages.
ScanReading merge_recognised(const std::vector<RecognisedPage>& pages,
                             std::vector<std::string> troubles);

// Reads the file's pages by OCR, up to four side by side on the shared engine. Never fails:
// trouble ends in the note.
ScanReading recognise_scanned(const std::filesystem::path& path, const EngineSource& engine);

}  // namespace parimonde::ingest

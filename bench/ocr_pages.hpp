// The pages the recogniser's benchmarks read: 1000 × 1000 pixels, 40 lines of 14-pixel
// DejaVu Sans drawn by cairo, each page its own text.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "ingest/tests/rendered_text.hpp"

namespace parimonde::bench {

inline constexpr std::size_t kOcrPageLines = 40;

struct OcrPage {
  std::string png;
  std::string text;  // the lines drawn, each ending in a newline
};

inline OcrPage ocr_page(std::size_t p) {
  static const char* const kBody[] = {
      "Section 4.2 of the agreement sets the monthly fee at 1,250.00 EUR,",
      "payable on the first working day of each month by bank transfer.",
      "Late payments accrue interest at 3.5% per year over the base rate,",
      "and the supplier may suspend service after 30 days of arrears.",
      "Either party may end this agreement with 90 days written notice,",
      "sent by registered mail to the address given in Annex B below."};
  std::vector<std::string> lines;
  OcrPage page;
  for (std::size_t i = 0; i < kOcrPageLines; ++i) {
    lines.push_back(kBody[(i + p) % std::size(kBody)]);
    page.text += lines.back() + "\n";
  }
  page.png = ingest::testing::rendered_text(
      lines,
      {.width = 1000, .height = 1000, .size = 14, .left = 20, .top = 10, .leading = 24.0 / 14});
  return page;
}

}  // namespace parimonde::bench

// The receiver that the PDF text extractor drives glyph by glyph: it rebuilds the visual
// lines of each page from individually placed characters and records how large their
// characters were. Its only consumer is heading detection, which compares line sizes.
//
// Events arrive in the extractor's order: begin_page, then characters with begin_word,
// end_word and end_line between them, then end_page. No event fails. One PdfLayout serves
// one document; it is not copyable (move it to hand its pages over).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parimonde::ingest {

// One finished visual line. `text` is trimmed of Unicode white space and never empty;
// `size_sum` adds each contributing character's effective size once per code point it
// carried (at least once), and `chars` counts those code points.
struct PdfLine {
  std::string text;
  double size_sum = 0;
  std::uint64_t chars = 0;
  double mean_size() const { return size_sum / static_cast<double>(chars > 0 ? chars : 1); }
};

// A text matrix [a b c d e f]: e and f place the character on the page (origin bottom left,
// y up); a to d scale the font size.
struct TextMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

class PdfLayout {
 public:
  PdfLayout() = default;
  PdfLayout(const PdfLayout&) = delete;
  PdfLayout& operator=(const PdfLayout&) = delete;
  PdfLayout(PdfLayout&&) = default;
  PdfLayout& operator=(PdfLayout&&) = default;

  // Starts a page whose media box runs from (llx, lly) to (urx, ury); whatever was gathered
  // of an unfinished page is dropped.
  void begin_page(std::uint64_t page, double llx, double lly, double urx, double ury);
  // One character: `width` is the glyph's advance in text-space units, `spacing` the
  // character spacing (ignored), `font_size` the font size, `text` what it stands for in
  // UTF-8 (possibly several code points, or none).
  void character(const TextMatrix& m, double width, double spacing, double font_size,
                 std::string_view text);
  void begin_word() { word_start_ = true; }
  void end_word() {}
  void end_line() { line_end_ = true; }
  void end_page(std::uint64_t page);

  // One list of lines per finished page, in page order; each list in the order its lines
  // were finished (empty for a page without text).
  const std::vector<std::vector<PdfLine>>& pages() const { return pages_; }
  std::vector<std::vector<PdfLine>> take_pages() { return std::move(pages_); }

 private:
  void finish_line();

  std::vector<std::vector<PdfLine>> pages_;
  std::vector<PdfLine> page_lines_;
  std::string line_;
  double size_sum_ = 0;
  std::uint64_t chars_ = 0;
  TextMatrix flip_;  // page coordinates to top-left coordinates
  double last_y_ = 0;
  double last_end_x_ = 0;
  bool word_start_ = false;
  bool line_end_ = false;
};

}  // namespace parimonde::ingest

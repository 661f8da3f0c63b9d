/*
 * Joins placed glyphs into visual lines, one character at a time. A line is closed late: end_line
 * and begin_word only set flags, and the next character decides from them, its position and its
 * size whether to break, add a space or just append. Each append also feeds the size sum and count
 * that finish_line stores with the trimmed text.
 */
#include "ingest/documents/pdf_layout.hpp"

#include <cmath>
#include <limits>

#include "ingest/documents/pdf_words.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {
void PdfLayout::begin_page(std::uint64_t, double, double lly, double, double ury) {
  page_lines_.clear();
  line_.clear();
  size_sum_ = 0;
  chars_ = 0;
  flip_ = {1, 0, 0, -1, 0, ury - lly};
  last_y_ = 0;
  last_end_x_ = std::numeric_limits<double>::max();
  word_start_ = false;
  line_end_ = false;
}

void PdfLayout::character(const TextMatrix& m, double width, double, double font_size,
                          std::string_view text) {
  const double x = flip_.a * m.e + flip_.c * m.f + flip_.e;
  const double y = flip_.b * m.e + flip_.d * m.f + flip_.f;
  // The side of the square whose area the font size spans under the matrix; a NaN in the
  // comparison takes that side.
  const double side = std::sqrt(std::fabs(((m.a + m.c) * font_size) * ((m.b + m.d) * font_size)));
  const double plain = std::fabs(font_size);
  const double s = plain >= side ? plain : side;

  if (line_.empty()) line_end_ = false;
  const double rise = std::fabs(y - last_y_);
  // With s = 10, a word that starts more than 15 higher or lower breaks the line; one more than 5
  // off does so only if it also starts left of the previous end, so a slightly raised word stays
  // in its line.
  const bool breaks = !line_.empty() && (line_end_ || (word_start_ && rise > 1.5 * s) ||
                                         (word_start_ && x < last_end_x_ && rise > 0.5 * s));
  if (breaks) {
    finish_line();
  } else if (word_start_ && !line_.empty() && x > last_end_x_ + 0.1 * s && !ends_in_space(line_)) {
    line_ += ' ';
  }
  line_ += text;
  // A character with empty text still counts as one, so its size enters the mean.
  const std::uint64_t n = text.size() == 1 || text.empty() ? 1 : code_points(text);
  size_sum_ += static_cast<double>(n) * s;
  chars_ += n;
  word_start_ = false;
  last_y_ = y;
  last_end_x_ = x + width * s;
}

void PdfLayout::end_page(std::uint64_t) {
  finish_line();
  pages_.push_back(std::move(page_lines_));
  page_lines_.clear();
}

void PdfLayout::finish_line() {
  const auto trimmed = support::trim_white(line_);
  if (!trimmed.empty()) page_lines_.push_back({std::string(trimmed), size_sum_, chars_});
  line_.clear();
  size_sum_ = 0;
  chars_ = 0;
  line_end_ = false;
}

}  // namespace parimonde::ingest

// The PDF text extractor: poppler's text layout, used directly so that one output device
// serves every page of a document (its cache of colour transforms is built once, not once
// a page) and page texts come with their length. It gives each page's plain text (lines
// separated by "\n", U+0000 left out) and drives a PdfLayout through the page glyph by
// glyph, from the same laid-out page, so the two agree on every character. Poppler's own
// messages are silenced. Not copyable; one document per reading, on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "ingest/documents/pdf_layout.hpp"

class TextPage;

namespace parimonde::ingest {

class PdfTextPage;
struct PdfTextDocument;

// A character's box (x1, y1, x2, y2 in page units from the top left) and type size.
using PdfGlyph = std::array<double, 5>;

class PdfText {
 public:
  // Opens the file as an ordinary file and loads it, decrypting it with the empty password
  // when it is encrypted. The error is "PDF error: {}" or "IO error: {}".
  static support::Result<PdfText, std::string> open(const std::filesystem::path& path);

  PdfText(PdfText&&) noexcept;
  PdfText& operator=(PdfText&&) noexcept;
  PdfText(const PdfText&) = delete;
  PdfText& operator=(const PdfText&) = delete;
  ~PdfText();

  std::uint64_t page_count() const;
  // Page `number` (from 1); none when the document has no such page or it cannot be read.
  std::optional<PdfTextPage> page(std::uint64_t number) const;

 private:
  explicit PdfText(std::unique_ptr<PdfTextDocument> doc);
  std::unique_ptr<PdfTextDocument> doc_;
};

class PdfTextPage {
 public:
  PdfTextPage(PdfTextPage&&) noexcept;
  PdfTextPage& operator=(PdfTextPage&&) noexcept;
  PdfTextPage(const PdfTextPage&) = delete;
  PdfTextPage& operator=(const PdfTextPage&) = delete;
  ~PdfTextPage();

  // The page's plain text; none when it cannot be got.
  const std::optional<std::string>& text() const;
  // Drives `layout` from begin_page to end_page over this page's characters. False, with
  // nothing reported to `layout`, when poppler's layout does not match its text.
  bool lay_out(PdfLayout& layout) const;

 private:
  friend class PdfText;
  PdfTextPage(TextPage* page, std::uint64_t number, double width, double height)
      : page_(page), number_(number), width_(width), height_(height) {}
  TextPage* page_ = nullptr;  // one reference held
  std::uint64_t number_ = 0;
  double width_ = 0, height_ = 0;
  mutable std::optional<std::optional<std::string>> text_;  // asked for once
  mutable std::vector<PdfGlyph> glyphs_;                    // one a character of the text
  mutable std::size_t characters_ = 0;                      // the text's code points
};

}  // namespace parimonde::ingest

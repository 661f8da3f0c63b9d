// The PDF text extractor: poppler, through its GLib interface. It gives each page's plain
// text (lines separated by "\n") and drives a PdfLayout through the page glyph by glyph,
// from the same laid-out page, so the two agree on every character. Poppler's own
// messages are silenced. Not copyable; one document per reading.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ingest/documents/pdf_layout.hpp"

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

namespace parimonde::ingest {

class PdfTextPage;

class PdfText {
 public:
  // Opens the file as an ordinary file and loads it, decrypting it with the empty password
  // when it is encrypted. The error is "PDF error: {}" or "IO error: {}".
  static std::expected<PdfText, std::string> open(const std::filesystem::path& path);

  PdfText(PdfText&&) noexcept;
  PdfText& operator=(PdfText&&) noexcept;
  PdfText(const PdfText&) = delete;
  PdfText& operator=(const PdfText&) = delete;
  ~PdfText();

  std::uint64_t page_count() const;
  // Page `number` (from 1); none when the document has no such page or it cannot be read.
  std::optional<PdfTextPage> page(std::uint64_t number) const;

 private:
  explicit PdfText(PopplerDocument* doc) : doc_(doc) {}
  PopplerDocument* doc_ = nullptr;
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
  PdfTextPage(PopplerPage* page, std::uint64_t number) : page_(page), number_(number) {}
  PopplerPage* page_ = nullptr;
  std::uint64_t number_ = 0;
  mutable std::optional<std::optional<std::string>> text_;  // asked for once
};

}  // namespace parimonde::ingest

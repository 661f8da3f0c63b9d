#include "ingest/documents/pdf_text.hpp"

#include <Error.h>
#include <ErrorCodes.h>
#include <Gfx.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/gfile.h>
#include <goo/gmem.h>

#include <mutex>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

#include "ingest/documents/pdf_words.hpp"
#include "ingest/vetted.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {

namespace {

// Poppler's text device as poppler-glib runs it (physical layout, no HTML extras), except
// that one device lays out every page of a document: each page still gets a text page of
// its own, while the device's caches (colour transforms above all) are built once.
class PageTextDevice final : public OutputDev {
 public:
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }
  bool needCharCount() override { return true; }

  // A fresh text page for the next page to be displayed.
  void begin() {
    release();
    page_ = new TextPage(false);
    actual_ = std::make_unique<ActualText>(page_);
  }
  // The laid-out page, its one reference the caller's.
  TextPage* take() {
    actual_.reset();
    return std::exchange(page_, nullptr);
  }
  ~PageTextDevice() override { release(); }

  void startPage(int, GfxState* state, XRef*) override { page_->startPage(state); }
  void endPage() override {
    if (page_ == nullptr) return;
    page_->endPage();
    page_->coalesce(true, 0, false);
  }
  // Also called when the drawing's states are unwound after the page was taken.
  void restoreState(GfxState* state) override { updateFont(state); }
  void updateFont(GfxState* state) override {
    if (page_ != nullptr) page_->updateFont(state);
  }
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double, double,
                CharCode c, int bytes, const Unicode* u, int length) override {
    actual_->addChar(state, x, y, dx, dy, c, bytes, u, length);
  }
  void incCharCount(int chars) override { page_->incCharCount(chars); }
  void beginActualText(GfxState* state, const GooString* text) override {
    actual_->begin(state, text);
  }
  void endActualText(GfxState* state) override { actual_->end(state); }

 private:
  void release() {
    actual_.reset();
    if (page_ != nullptr) page_->decRefCnt();
    page_ = nullptr;
  }
  TextPage* page_ = nullptr;
  std::unique_ptr<ActualText> actual_;
};

void start_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    setErrorCallback([](ErrorCategory, Goffset, const char*) {});
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  });
}

std::string load_error(int code) {
  switch (code) {
    case errOpenFile:
    case errFileIO:
      return "the file could not be read";
    case errBadCatalog:
      return "its page catalogue could not be read";
    case errDamaged:
      return "the file is damaged";
    case errEncrypted:
      return "it is locked with a password";
    default:
      return "the document could not be loaded";
  }
}

PDFRectangle whole_page(double width, double height) { return PDFRectangle(0, 0, width, height); }

// The page's text as the selection of the whole page gives it, U+0000 included.
std::string selection_text(TextPage* page, double width, double height) {
  const auto area = whole_page(width, height);
  std::unique_ptr<GooString> text(page->getSelectionText(&area, selectionStyleGlyph));
  return text ? text->toStr() : std::string();
}

// Whether poppler may reorder a code point for right-to-left reading: the scripts written
// that way, taken broadly.
bool right_to_left(Unicode c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

// The selection of the whole page, line by line, walked once: the text poppler's selection
// gives (words joined by a space where one stood between them, lines by "\n", U+0000 left
// out) and a box and a size for each of its characters: a word's characters have their own
// boxes and the word's type size; the space between two words and a line's end have the
// box between the words and the size of the word before. A page with right-to-left script
// has its text from poppler itself, which reorders such runs.
std::size_t read_selection(TextPage* page, double width, double height, std::string& text,
                           std::vector<PdfGlyph>& glyphs) {
  const auto area = whole_page(width, height);
  int line_count = 0;
  auto** lines = page->getSelectionWords(&area, selectionStyleGlyph, &line_count);
  if (lines == nullptr) return 0;
  std::size_t written = 0;
  // Room for every character and the gap after it, so the page is written without moves.
  std::size_t room = 0;
  for (int i = 0; i < line_count; ++i)
    for (const TextWordSelection* chosen : *lines[i])
      room += static_cast<std::size_t>(chosen->getEnd() - chosen->getBegin()) + 1;
  glyphs.reserve(room);
  text.reserve(room + room / 8);
  bool reordered = false;
  for (int i = 0; i < line_count; ++i) {
    auto* words = lines[i];
    for (std::size_t j = 0; j < words->size(); ++j) {
      const TextWordSelection* chosen = (*words)[j];
      const TextWord* word = chosen->getWord();
      const double size = word->getFontSize();
      for (int k = chosen->getBegin(); k < chosen->getEnd(); ++k) {
        const Unicode c = *word->getChar(k);
        if (c == 0) continue;
        PdfGlyph g{0, 0, 0, 0, size};
        word->getCharBBox(k, &g[0], &g[1], &g[2], &g[3]);
        glyphs.push_back(g);
        reordered = reordered || right_to_left(c);
        if (c < 0x80) {
          text += static_cast<char>(c);
          ++written;
        } else if (c <= 0x10FFFF) {
          support::append_utf8(text, c);  // as poppler's UTF-8 writes it
          ++written;
        }
      }
      double x1, y1, x2, y2;
      word->getBBox(&x1, &y1, &x2, &y2);
      if (j + 1 < words->size()) {
        if (word->hasSpaceAfter()) {
          double x3, y3, x4, y4;
          (*words)[j + 1]->getWord()->getBBox(&x3, &y3, &x4, &y4);
          glyphs.push_back({x2, y1, x3, y2, size});
          text += ' ';
          ++written;
        }
      } else if (i + 1 < line_count) {
        glyphs.push_back({x2, y2, x2, y2, size});
        text += '\n';
        ++written;
      }
      delete chosen;
    }
    delete words;
  }
  gfree(lines);
  if (!reordered) return written;
  text = selection_text(page, width, height);
  std::erase(text, '\0');
  return code_points(text);
}

}  // namespace

struct PdfTextDocument {
  std::unique_ptr<GooFile> file;  // outlives the document, whose stream reads it
  std::unique_ptr<PDFDoc> doc;
  PageTextDevice device;
};

support::Result<PdfText, std::string> PdfText::open(const std::filesystem::path& path) {
  start_poppler();
  auto file = open_ordinary(path);
  if (!file) return std::unexpected("IO error: " + file.error().message());
  auto doc = std::make_unique<PdfTextDocument>();
  // The descriptor is the poppler file's from here on, whatever the outcome.
  doc->file = GooFile::open(file->release());
  if (!doc->file) return std::unexpected(std::string("IO error: the file could not be read"));
  auto* stream = new FileStream(doc->file.get(), 0, false, doc->file->size(), Object(objNull));
  doc->doc = std::make_unique<PDFDoc>(stream);  // owns the stream
  if (!doc->doc->isOk())
    return std::unexpected("PDF error: " + load_error(doc->doc->getErrorCode()));
  return PdfText(std::move(doc));
}

PdfText::PdfText(std::unique_ptr<PdfTextDocument> doc) : doc_(std::move(doc)) {}
PdfText::PdfText(PdfText&&) noexcept = default;
PdfText& PdfText::operator=(PdfText&&) noexcept = default;
PdfText::~PdfText() = default;

std::uint64_t PdfText::page_count() const {
  const int n = doc_->doc->getNumPages();
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::optional<PdfTextPage> PdfText::page(std::uint64_t number) const {
  if (number < 1 || number > page_count()) return std::nullopt;
  Page* page = doc_->doc->getPage(static_cast<int>(number));
  if (page == nullptr) return std::nullopt;
  double width = page->getCropWidth(), height = page->getCropHeight();
  if (page->getRotate() == 90 || page->getRotate() == 270) std::swap(width, height);
  // The page laid out upright at 72 dpi over its crop box, without its annotations.
  PageTextDevice& device = doc_->device;
  device.begin();
  std::unique_ptr<Gfx> gfx(page->createGfx(&device, 72.0, 72.0, 0, false, true, -1, -1, -1, -1,
                                           false, nullptr, nullptr));
  page->display(gfx.get());
  gfx.reset();  // ends the page
  TextPage* text = device.take();
  return PdfTextPage(text, number, width, height);
}

PdfTextPage::PdfTextPage(PdfTextPage&& other) noexcept
    : page_(std::exchange(other.page_, nullptr)),
      number_(other.number_),
      width_(other.width_),
      height_(other.height_),
      text_(std::move(other.text_)),
      glyphs_(std::move(other.glyphs_)),
      characters_(other.characters_) {}
PdfTextPage& PdfTextPage::operator=(PdfTextPage&& other) noexcept {
  std::swap(page_, other.page_);
  number_ = other.number_;
  width_ = other.width_;
  height_ = other.height_;
  std::swap(text_, other.text_);
  std::swap(glyphs_, other.glyphs_);
  characters_ = other.characters_;
  return *this;
}
PdfTextPage::~PdfTextPage() {
  if (page_ != nullptr) page_->decRefCnt();
}

const std::optional<std::string>& PdfTextPage::text() const {
  if (!text_) {
    std::string text;
    characters_ = read_selection(page_, width_, height_, text, glyphs_);
    text_.emplace(std::move(text));
  }
  return *text_;
}

// The text, the character boxes and the type sizes all come from the one layout of the
// page, one box and one size a character of the text. Boxes are in page units from the
// top-left corner; the type size already includes the text and page matrices, so each
// character is reported with a plain matrix, placed at its box's bottom left, with its
// box's width as its advance.
bool PdfTextPage::lay_out(PdfLayout& layout) const {
  const std::string_view text = *this->text();
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  if (glyphs_.size() != characters_) return false;
  layout.begin_page(number_, 0, 0, width_, height_);
  bool word_ahead = true;
  std::size_t g = 0;
  for (std::int32_t i = 0; i < length && g < glyphs_.size(); ++g) {
    const std::int32_t at = i;
    UChar32 code;
    U8_NEXT(s, i, length, code);
    if (code == '\n') {
      layout.end_word();
      layout.end_line();
      word_ahead = true;
      continue;
    }
    const bool space = code == ' ';
    if (space) {
      layout.end_word();
    } else if (word_ahead) {
      layout.begin_word();
    }
    word_ahead = space;
    const auto& [x1, y1, x2, y2, size] = glyphs_[g];
    const double advance = size > 0 ? (x2 - x1) / size : 0;
    layout.character({1, 0, 0, 1, x1, height_ - y2}, advance, 0, size,
                     text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
  }
  layout.end_page(number_);
  return true;
}

}  // namespace parimonde::ingest

#include "ingest/documents/pdf_text.hpp"

#include <poppler.h>

#include <mutex>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler(
        "Poppler", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

struct Freed {
  void operator()(void* p) const { g_free(p); }
};

// The code points of `text` with their UTF-8 pieces.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back(text.substr(at, i - at));
  }
  return out;
}

}  // namespace

std::expected<PdfText, std::string> PdfText::open(const std::filesystem::path& path) {
  silence_poppler();
  auto file = open_ordinary(path);
  if (!file) return std::unexpected("IO error: " + file.error().message());
  GError* error = nullptr;
  // Poppler owns the descriptor from here on, whatever the outcome.
  PopplerDocument* doc = poppler_document_new_from_fd(file->release(), nullptr, &error);
  if (doc == nullptr) {
    std::string why = error != nullptr ? error->message : "the document could not be loaded";
    if (error != nullptr) g_error_free(error);
    return std::unexpected("PDF error: " + why);
  }
  return PdfText(doc);
}

PdfText::PdfText(PdfText&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
PdfText& PdfText::operator=(PdfText&& other) noexcept {
  std::swap(doc_, other.doc_);
  return *this;
}
PdfText::~PdfText() {
  if (doc_ != nullptr) g_object_unref(doc_);
}

std::uint64_t PdfText::page_count() const {
  const int n = poppler_document_get_n_pages(doc_);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::optional<PdfTextPage> PdfText::page(std::uint64_t number) const {
  if (number < 1 || number > page_count()) return std::nullopt;
  PopplerPage* page = poppler_document_get_page(doc_, static_cast<int>(number - 1));
  if (page == nullptr) return std::nullopt;
  return PdfTextPage(page, number);
}

PdfTextPage::PdfTextPage(PdfTextPage&& other) noexcept
    : page_(std::exchange(other.page_, nullptr)),
      number_(other.number_),
      text_(std::move(other.text_)) {}
PdfTextPage& PdfTextPage::operator=(PdfTextPage&& other) noexcept {
  std::swap(page_, other.page_);
  number_ = other.number_;
  std::swap(text_, other.text_);
  return *this;
}
PdfTextPage::~PdfTextPage() {
  if (page_ != nullptr) g_object_unref(page_);
}

const std::optional<std::string>& PdfTextPage::text() const {
  if (!text_) {
    std::unique_ptr<char, Freed> text(poppler_page_get_text(page_));
    text_.emplace(text ? std::optional<std::string>(text.get()) : std::nullopt);
  }
  return *text_;
}

// Poppler lays a page out once and keeps it with the page: the text, the character boxes
// and the font sizes all come from that one layout, one box and one size a character of
// the text. Boxes are in page units from the top-left corner; the effective font size
// already includes the text and page matrices, so each character is reported with a plain
// matrix, placed at its box's bottom left, with its box's width as its advance.
bool PdfTextPage::lay_out(PdfLayout& layout) const {
  const auto& raw = text();
  if (!raw) return false;
  const auto chars = characters(*raw);
  PopplerRectangle* boxes_raw = nullptr;
  guint box_count = 0;
  if (!poppler_page_get_text_layout(page_, &boxes_raw, &box_count) && !chars.empty()) return false;
  std::unique_ptr<PopplerRectangle, Freed> boxes(boxes_raw);
  if (box_count != chars.size()) return false;
  std::vector<double> sizes(chars.size(), 0);
  GList* attributes = poppler_page_get_text_attributes(page_);
  for (GList* a = attributes; a != nullptr; a = a->next) {
    const auto* at = static_cast<PopplerTextAttributes*>(a->data);
    for (gint i = std::max(at->start_index, 0);
         i <= at->end_index && static_cast<std::size_t>(i) < sizes.size(); ++i)
      sizes[static_cast<std::size_t>(i)] = at->font_size;
  }
  poppler_page_free_text_attributes(attributes);

  double width = 0, height = 0;
  poppler_page_get_size(page_, &width, &height);
  layout.begin_page(number_, 0, 0, width, height);
  bool word_ahead = true;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto c = chars[i];
    if (c == "\n") {
      layout.end_word();
      layout.end_line();
      word_ahead = true;
      continue;
    }
    const bool space = c == " ";
    if (space) {
      layout.end_word();
    } else if (word_ahead) {
      layout.begin_word();
    }
    word_ahead = space;
    const auto& box = boxes.get()[i];
    const double size = sizes[i];
    const double advance = size > 0 ? (box.x2 - box.x1) / size : 0;
    layout.character({1, 0, 0, 1, box.x1, height - box.y2}, advance, 0, size, c);
  }
  layout.end_page(number_);
  return true;
}

}  // namespace parimonde::ingest

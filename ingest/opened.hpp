// The record every document reader answers: the text taken from one file, with the
// pictures carried inside it, the pieces of text with where they were read, the worksheets
// of a workbook, or a sentence for a person saying why nothing usable was taken. Also the
// interface through which a reader asks the text recogniser to read one picture. Plain data,
// owned by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace parimonde::ingest {

// One picture found inside a document.
struct Inline {
  std::uint64_t at = 0;               // byte offset in the text where the picture sits
  std::optional<std::uint64_t> page;  // the PDF page it comes from; none for DOCX
  std::string bytes;                  // the picture file exactly as stored
  std::string kind;                   // "png", "jpeg", "gif", "webp" or "bmp"
  std::optional<std::string> name;    // the document's own name for it
  bool operator==(const Inline&) const = default;
};

// One piece of the text and where it was read. `rect` is x, y, width, height from the
// top-left corner, in the units of `size` (pixels of a picture, units of a PDF page).
struct Region {
  std::optional<float> confidence;   // 0 to 1 for recognised text; none for read text
  std::uint64_t start = 0, end = 0;  // byte range in the text, end exclusive
  std::uint64_t page = 1;            // from 1; 1 for a single picture
  std::optional<std::array<float, 4>> rect;
  std::optional<std::array<float, 2>> size;
  bool operator==(const Region&) const = default;
};

struct Sheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const Sheet&) const = default;
};

struct Opened {
  std::string text;  // UTF-8; "#" headings and empty-line paragraphs for structured formats
  std::vector<Inline> inline_pictures;  // `inline` in the record's JSON form
  std::vector<Region> regions;
  std::vector<Sheet> sheets;
  // Why nothing, or not everything, was taken; written to follow the file's name.
  std::optional<std::string> refusal;

  // Empty text and lists, with `sentence` as the refusal.
  static Opened refused(std::string_view sentence);
  // True when `text` holds more than 19 words, a word being a maximal run of characters
  // that are not Unicode white space.
  static bool worth_reading(std::string_view text);

  bool operator==(const Opened&) const = default;
};

// A picture's text as the recogniser read it: one Region per line, `confidence` present,
// `page` the number it was given, `rect` in pixels of the picture, `size` absent.
struct Recognised {
  std::string text;
  std::vector<Region> regions;
};

// A text recogniser. read_page may be called from several threads at once.
class Recognise {
 public:
  virtual ~Recognise() = default;
  // None when the picture cannot be decoded or the recognition failed.
  virtual std::optional<Recognised> read_page(std::string_view picture,
                                              std::uint64_t page) const = 0;
};

// A recogniser asked for only when a picture needs it: the process's engine
// (shared_recogniser in ingest/pictures/recogniser.hpp), or the sentence saying why it could not
// start.
using EngineSource = std::function<support::Result<const Recognise*, std::string>()>;

// The extension of `path`'s last component, lower-cased in ASCII: none when the name has no
// ".", has its only "." in first place, is ".." or is not valid UTF-8. Touches no file.
std::optional<std::string> lowered_extension(const std::filesystem::path& path);

// Whether the recogniser takes the file by its extension: png, jpg, jpeg, bmp, gif, tif,
// tiff or webp, in any letter case. Touches no file.
bool recognisable_picture(const std::filesystem::path& path);

}  // namespace parimonde::ingest

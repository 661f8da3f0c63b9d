#include "ingest/documents/rtf.hpp"

#include <array>
#include <limits>
#include <vector>

#include <unicode/uchar.h>

#include "ingest/documents/code_page.hpp"
#include "ingest/documents/rtf_tables.hpp"
#include "ingest/documents/rtf_word.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/documents/tidy.hpp"
#include "ingest/documents/word_headings.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {

// For "{a{b}c}" opened at 0 the depth runs 1, 2, 1, 0 and the answer is 7.
std::optional<std::size_t> rtf_group_end(std::string_view text, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> rtf_control_number(std::string_view text, std::string_view word) {
  const std::string needle = "\\" + std::string(word);
  // The search goes on past longer words: looking for "s" in "\sb120\s3", the first hit is
  // followed by "b" and passed over, the second gives 3.
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    std::size_t k = at + needle.size();
    if (k >= text.size() || (text[k] != '-' && !ascii_digit(text[k]))) continue;
    const std::size_t from = k;
    while (k < text.size() && (text[k] == '-' || ascii_digit(text[k]))) ++k;
    // The first occurrence with a number decides: a run such as "1-2" gives nothing, and later
    // occurrences are not tried.
    return rtf_number(text.substr(from, k - from));
  }
  return std::nullopt;
}

void write_rtf_character(std::string& output, char32_t c, bool heading, std::int64_t level,
                         bool& at_line_start) {
  if (at_line_start) {
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      support::append_utf8(output, c);
      return;
    }
    if (heading) {
      output += heading_marks(static_cast<std::uint64_t>(std::max<std::int64_t>(level, 0)));
      output += ' ';
    }
    at_line_start = false;
  }
  support::append_utf8(output, c);
}

namespace {

// The bytes without \binN and the N bytes of binary data after it, which could hold
// anything, braces and backslashes included.
std::string without_binary(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    if (b[i] != '\\' || i + 1 >= b.size()) {
      out.push_back(b[i++]);
      continue;
    }
    // An escaped character is copied together with its backslash, so the second backslash of
    // "\\bin5" does not start a control word.
    if (!ascii_letter(b[i + 1])) {
      out.append(b.substr(i, 2));
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < b.size() && ascii_letter(b[j])) ++j;
    if (b.substr(i + 1, j - i - 1) != "bin") {
      out.append(b.substr(i, j - i));
      i = j;
      continue;
    }
    std::uint64_t n = 0;
    bool fits = true;
    // For "\bin3 abcX" this reads 3; the one space after the number is a delimiter and not data,
    // abc is dropped and X stays.
    while (j < b.size() && ascii_digit(b[j])) {
      const std::uint64_t d = static_cast<std::uint64_t>(b[j] - '0');
      // Tested before multiplying, so n never wraps. The digits of a number that is too large are
      // still consumed, but no data is skipped for it.
      if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
      if (fits) n = n * 10 + d;
      ++j;
    }
    if (!fits) n = 0;
    if (j < b.size() && b[j] == ' ') ++j;
    i = j + static_cast<std::size_t>(std::min<std::uint64_t>(n, b.size() - j));
  }
  return out;
}

// Control words whose group holds no reading text. They count only straight after the "{", and the
// match is exact, case included.
constexpr std::array<std::string_view, 21> kDropped = {"info",
                                                       "pict",
                                                       "object",
                                                       "revtbl",
                                                       "fonttbl",
                                                       "rsidtbl",
                                                       "filetbl",
                                                       "fldinst",
                                                       "colortbl",
                                                       "xmlnstbl",
                                                       "pgdsctbl",
                                                       "listtable",
                                                       "generator",
                                                       "themedata",
                                                       "datastore",
                                                       "stylesheet",
                                                       "nonshppict",
                                                       "nonesttables",
                                                       "latentstyles",
                                                       "listoverridetable",
                                                       "colorschememapping"};

bool dropped(std::string_view word) {
  for (auto d : kDropped) {
    if (d == word) return true;
  }
  return false;
}

// Limits the saved states, so memory does not grow with groups nested deeper than this; those are
// only counted.
constexpr std::size_t kMaxDepth = 1024;

// Serves one read: the output is moved out at the end and the state is not reset. It keeps
// references to both maps, so they must outlive it.
class Body {
 public:
  Body(const StyleLevels& styles, const FontCodePages& fonts) : styles_(styles), fonts_(fonts) {}

  std::string read(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      // Raw line breaks are no text and change no state, so a word on the next line still counts
      // as first in its group.
      if (c == '\r' || c == '\n') {
        ++i;
      } else if (c == '{') {
        open_group();
        ++i;
      } else if (c == '}') {
        close_group();
        ++i;
      } else if (c == '\\') {
        i = control(text, i);
      } else {
        const support::Utf8Char ch = support::decode_utf8(text, i);
        just_opened_ = false;
        text_char(ch.code_point);
        i += ch.size;
      }
    }
    return std::move(out_);
  }

 private:
  struct Saved {
    bool heading;
    std::int64_t level;
    int skip_count;
    std::int32_t code_page;
  };

  void open_group() {
    high_.reset();
    if (depth_ < kMaxDepth) {
      saved_.push_back({heading_, level_, skip_count_, code_page_});
      ++depth_;
      just_opened_ = true;
      pending_ = 0;
    } else {
      // Past the limit a group shares the state of the one around it. Counting it pairs its "}"
      // with it, so that no saved state is popped too early.
      ++overflow_;
      just_opened_ = false;
    }
  }

  void close_group() {
    high_.reset();
    just_opened_ = false;
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (depth_ > 0) --depth_;
    if (!saved_.empty()) {
      const Saved s = saved_.back();
      saved_.pop_back();
      heading_ = s.heading;
      level_ = s.level;
      skip_count_ = s.skip_count;
      code_page_ = s.code_page;
    } else {
      skip_count_ = 1;
      heading_ = false;
      code_page_ = document_code_page_;
    }
    pending_ = 0;
    // In "{\rtf1{\info x}y}" skipping starts at depth 2 and ends when the "}" after x brings the
    // depth to 1, so y is read.
    if (skipping_ && depth_ < skip_depth_) skipping_ = false;
  }

  void start_skipping() {
    // The outermost skipped group decides; a destination nested in it must not raise skip_depth_,
    // or skipping would end too early.
    if (skipping_) return;
    skipping_ = true;
    skip_depth_ = depth_;
  }

  void emit(char32_t c) {
    if (depth_ >= 1) write_rtf_character(out_, c, heading_, level_, at_line_start_);
  }

  void text_char(char32_t c) {
    if (skipping_) return;
    if (pending_ > 0) {
      --pending_;  // part of a \u's fallback text
      return;
    }
    // Ordinary text breaks up a surrogate pair. Fallback text has returned above, so it may stand
    // between the two halves.
    high_.reset();
    emit(c);
  }

  // At `i` is a backslash; answers the position after the control symbol or word.
  std::size_t control(std::string_view text, std::size_t i) {
    const bool after_open = just_opened_;
    just_opened_ = false;
    if (i + 1 >= text.size()) return i + 1;
    const char s = text[i + 1];
    if (ascii_letter(s)) {
      const RtfWord word = rtf_word(text, i);
      act(word, after_open);
      return word.end;
    }
    switch (s) {
      case '\\':
      case '{':
      case '}':
        text_char(static_cast<unsigned char>(s));
        return i + 2;
      case '_':
        text_char('-');
        return i + 2;
      case '~':
        text_char(' ');
        return i + 2;
      case '\n':
      case '\r':
        if (!skipping_ && pending_ == 0) {
          out_ += "\n\n";
          at_line_start_ = true;
          heading_ = false;
        } else if (pending_ > 0) {
          --pending_;
        }
        return i + 2;
      case '\'':
        return hex_byte(text, i + 2);
      case '*':
        if (after_open) start_skipping();
        return i + 2;
      default: {
        return i + 1 + support::decode_utf8(text, i + 1).size;
      }
    }
  }

  // After "\'": two hexadecimal digits make one byte of the current code page; anything
  // else writes nothing. Both characters are taken either way.
  std::size_t hex_byte(std::string_view text, std::size_t at) {
    int digits[2] = {-1, -1};
    for (int k = 0; k < 2 && at < text.size(); ++k) {
      const support::Utf8Char c = support::decode_utf8(text, at);
      digits[k] = c.code_point < 0x80 ? support::hex_digit(static_cast<char>(c.code_point)) : -1;
      at += c.size;
    }
    if (digits[0] >= 0 && digits[1] >= 0) {
      text_char(code_page_char(code_page_, static_cast<std::uint8_t>(digits[0] * 16 + digits[1])));
    }
    return at;
  }

  void act(const RtfWord& w, bool after_open) {
    if (after_open && dropped(w.name)) {
      start_skipping();
      return;
    }
    if (skipping_) return;
    if (pending_ > 0) {
      --pending_;
      return;
    }
    if (w.name == "u") {
      unicode(w.param);
      return;
    }
    high_.reset();
    const std::string_view n = w.name;
    if (n == "par") {
      out_ += "\n\n";
      at_line_start_ = true;
      heading_ = false;
    } else if (n == "pard") {
      // Writes no break, but restores the line start, so that a \s or \outlinelevel after it can
      // still put marks before the next text.
      at_line_start_ = true;
      heading_ = false;
    } else if (n == "row" || n == "nestrow") {
      out_ += '\n';
      at_line_start_ = true;
      heading_ = false;
    } else if (n == "line") {
      // The line start is left as it is, so a heading broken over two lines gets its marks once.
      out_ += '\n';
    } else if (n == "tab" || n == "cell" || n == "nestcell") {
      emit('\t');
    } else if (n == "emdash") {
      emit(0x2014);
    } else if (n == "endash") {
      emit(0x2013);
    } else if (n == "lquote") {
      emit(0x2018);
    } else if (n == "rquote") {
      emit(0x2019);
    } else if (n == "ldblquote") {
      emit(0x201C);
    } else if (n == "rdblquote") {
      emit(0x201D);
    } else if (n == "bullet") {
      emit(0x2022);
    } else if (n == "s") {
      const auto it = w.param ? styles_.find(*w.param) : styles_.end();
      heading_ = it != styles_.end();
      if (heading_) level_ = it->second;
    } else if (n == "outlinelevel") {
      heading_ = w.param && *w.param >= 0 && *w.param <= 8;
      // Level 0 gives 2 marks. The value is widened before adding, so the largest 32-bit parameter
      // does not overflow; above 8 the paragraph is no heading.
      if (w.param) level_ = static_cast<std::int64_t>(*w.param) + 2;
    } else if (n == "f") {
      const auto it = w.param ? fonts_.find(*w.param) : fonts_.end();
      code_page_ = it != fonts_.end() ? it->second : document_code_page_;
    } else if (n == "ansicpg") {
      // Sets both: the document's page is not saved with the group and stays the fallback for
      // fonts without a page of their own.
      document_code_page_ = code_page_ = w.param.value_or(1252);
    } else if (n == "mac") {
      document_code_page_ = code_page_ = 10000;
    } else if (n == "pc") {
      document_code_page_ = code_page_ = 437;
    } else if (n == "pca") {
      document_code_page_ = code_page_ = 850;
    } else if (n == "uc") {
      const std::int32_t k = w.param.value_or(-1);
      // A missing or negative count means 1, and 12 becomes 8; 0 is kept and means that no
      // fallback follows.
      skip_count_ = k < 0 ? 1 : (k >= 8 ? 8 : k);
    }
  }

  void unicode(std::optional<std::int32_t> param) {
    if (!param) return;
    const std::int32_t n = *param;
    if (n < -32768 || n > 65535) {
      high_.reset();
      emit(0xFFFD);
    } else {
      const auto unit = static_cast<char16_t>(n < 0 ? n + 65536 : n);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_ = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high_) {
          emit(0x10000 + ((static_cast<char32_t>(*high_) - 0xD800) << 10) + (unit - 0xDC00));
        }
        high_.reset();
      } else {
        high_.reset();
        emit(unit);
      }
    }
    // Set for a number out of range too, since its fallback text follows just the same.
    pending_ = skip_count_;
  }

  const StyleLevels& styles_;
  const FontCodePages& fonts_;
  std::string out_;
  std::size_t depth_ = 0;
  std::uint64_t overflow_ = 0;
  std::vector<Saved> saved_;
  bool skipping_ = false;
  std::size_t skip_depth_ = 0;
  bool just_opened_ = false;
  std::int32_t document_code_page_ = 1252;
  std::int32_t code_page_ = 1252;
  int skip_count_ = 1;
  int pending_ = 0;
  bool heading_ = false;
  std::int64_t level_ = 0;
  bool at_line_start_ = true;
  std::optional<char16_t> high_;
};

// The first "{" + `word` and its group, as [start, end); nothing without both.
std::optional<std::pair<std::size_t, std::size_t>> group(std::string_view text,
                                                         std::string_view word) {
  const auto start = text.find("{\\" + std::string(word));
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = rtf_group_end(text, start);
  if (!end) return std::nullopt;
  return std::pair{start, *end};
}

}  // namespace

std::string from_rtf(std::string_view bytes) {
  std::string stripped;
  if (bytes.size() > 3 && bytes.find("\\bin") != std::string_view::npos) {
    stripped = without_binary(bytes);
    bytes = stripped;
  }
  const std::string text = decode_text(bytes);
  std::string_view read = text;
  std::string body;
  StyleLevels styles;
  if (const auto sheet = group(text, "stylesheet")) {
    const auto [start, end] = *sheet;
    styles = rtf_style_levels(read.substr(start, end - start));
    body.reserve(text.size() - (end - start));
    body.append(text, 0, start);
    body.append(text, end);
    read = body;
  }
  FontCodePages fonts;
  // Looked up in text and not in body: the offsets belong to text, and cutting out the style sheet
  // has moved whatever came after it.
  if (const auto table = group(text, "fonttbl")) {
    const auto [start, end] = *table;
    fonts = rtf_font_code_pages(std::string_view(text).substr(start, end - start));
  }
  return tidy(Body(styles, fonts).read(read));
}

bool rtf_signed(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t at = 0;
  while (at < bytes.size() && (bytes[at] == ' ' || (bytes[at] >= '\t' && bytes[at] <= '\r')))
    ++at;
  return bytes.substr(at).starts_with("{\\rtf");
}

Opened read_rtf(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::move(bytes.error());
  if (!rtf_signed(*bytes))
    return Opened::refused(
        "this does not look like an RTF file inside: it does not begin as every RTF file does, "
        "so nothing has been taken from it. A file of another kind renamed to .rtf is read "
        "under its own extension.");
  Opened opened;
  opened.text = from_rtf(*bytes);
  return opened;
}

}  // namespace parimonde::ingest

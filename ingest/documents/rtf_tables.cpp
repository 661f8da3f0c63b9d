/*
 * Reads single control words and numbers, the heading level of each style and the code page of
 * each font. StyleScan goes through the style sheet once, gathers what the open style groups
 * contain, and settles a style's level when its group closes, handing its traits on to the style
 * around it. Nested styles with equal traits are kept as one run, so a change touches one entry
 * however many styles it covers.
 */
#include "ingest/documents/rtf_tables.hpp"

#include <charconv>
#include <vector>

#include "ingest/documents/rtf_word.hpp"

namespace parimonde::ingest {

// `at` must be the position of a backslash. The name is a view into `text`, and one space after
// the word belongs to it: "\s12 x" gives "s", 12 and end 5, the position of x.
RtfWord rtf_word(std::string_view text, std::size_t at) {
  std::size_t j = at + 1;
  while (j < text.size() && ascii_letter(text[j])) ++j;
  RtfWord word{text.substr(at + 1, j - at - 1), std::nullopt, j};
  if (j < text.size() && (text[j] == '-' || ascii_digit(text[j]))) {
    std::size_t k = j + 1;
    while (k < text.size() && ascii_digit(text[k])) ++k;
    word.param = rtf_number(text.substr(j, k - j));
    j = k;
  }
  if (j < text.size() && text[j] == ' ') ++j;
  word.end = j;
  return word;
}

std::optional<std::int32_t> rtf_number(std::string_view run) {
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), n);
  // The whole run must be a number that fits: "-", "1-2" and "2147483648" all give nothing.
  if (ec != std::errc{} || end != run.data() + run.size() || run.empty()) return std::nullopt;
  return n;
}

namespace {

// kBad marks a number that was met but could not be read; it still holds the first place, so a
// later one does not replace it.
enum : std::uint8_t { kNone, kFound, kBad };

// The first "\s" or "\outlinelevel" number met in a style's text.
struct First {
  std::int32_t value = 0;
  std::uint8_t status = kNone;
  bool operator==(const First&) const = default;
};

// What a style's text holds, its nested groups included.
struct Traits {
  First number;
  First outline;
  std::uint8_t marks = 0;  // bit 0: " title;"; bit n: "heading n;"
  bool operator==(const Traits&) const = default;
  void take(const Traits& inner) {
    // What the outer style met earlier stays; the inner one only fills gaps and adds its marks.
    if (number.status == kNone) number = inner.number;
    if (outline.status == kNone) outline = inner.outline;
    marks |= inner.marks;
  }
};

// Open styles `first` .. `first + count - 1` (in order of their start), each nested in the
// one before, all with the same traits.
struct Run {
  std::uint64_t first;
  std::uint64_t count;
  Traits traits;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool folded_at(std::string_view text, std::size_t i, std::string_view lower_word) {
  // `i` must not lie past the end, or the subtraction would wrap.
  if (text.size() - i < lower_word.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k) {
    if (lower(text[i + k]) != lower_word[k]) return false;
  }
  return true;
}

bool number_start(std::string_view text, std::size_t i) {
  return i < text.size() && (text[i] == '-' || ascii_digit(text[i]));
}

First number_at(std::string_view text, std::size_t i) {
  std::size_t k = i;
  while (k < text.size() && (text[k] == '-' || ascii_digit(text[k]))) ++k;
  const auto n = rtf_number(text.substr(i, k - i));
  return n ? First{*n, kFound} : First{0, kBad};
}

class StyleScan {
 public:
  explicit StyleScan(std::string_view text) : text_(text) {}

  StyleLevels run() {
    bool escaped = false;
    // Inside the style sheet's own braces: the sheet is no style of its own.
    for (std::size_t i = 1; i + 1 < text_.size(); ++i) {
      notice(i);
      const char c = text_[i];
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '{') {
        // This also takes in groups such as "{\sb120"; one that never meets a \s number is dropped
        // in record.
        const bool style = text_.substr(i, 3) == "{\\s";
        groups_.push_back(style);
        if (style) open();
      } else if (c == '}' && !groups_.empty()) {
        const bool style = groups_.back();
        groups_.pop_back();
        if (style) close(i + 1);
      }
    }
    StyleLevels levels;
    for (const auto& [number, set] : set_) levels[number] = set.level;
    return levels;
  }

 private:
  struct Set {
    std::uint64_t order;
    std::int64_t level;
  };

  void notice(std::size_t i) {
    const char c = text_[i];
    if (c == '\\') {
      if (i + 1 < text_.size() && text_[i + 1] == 's' && number_start(text_, i + 2)) {
        const First n = number_at(text_, i + 2);
        change([&](Traits& t) {
          if (t.number.status == kNone) t.number = n;
        });
      }
      constexpr std::string_view kOutline = "outlinelevel";
      if (folded_at(text_, i + 1, kOutline) && number_start(text_, i + 1 + kOutline.size())) {
        const First n = number_at(text_, i + 1 + kOutline.size());
        change([&](Traits& t) {
          if (t.outline.status == kNone) t.outline = n;
        });
      }
    } else if (c == ' ' && folded_at(text_, i, " title;")) {
      change([](Traits& t) { t.marks |= 1; });
    } else if ((c == 'h' || c == 'H') && folded_at(text_, i, "heading ") && i + 9 < text_.size() &&
               text_[i + 8] >= '1' && text_[i + 8] <= '5' && text_[i + 9] == ';') {
      const int n = text_[i + 8] - '0';
      change([n](Traits& t) { t.marks |= static_cast<std::uint8_t>(1u << n); });
    }
  }

  void open() {
    const std::uint64_t order = next_++;
    // Three styles opened in a row with nothing noted yet form one run, first 0 and count 3. The
    // numbers must follow on: if style 1 has closed inside style 0, the next is 2, and 0 + 1 does
    // not reach it, so it starts a run of its own.
    if (!runs_.empty() && runs_.back().traits == Traits{} &&
        runs_.back().first + runs_.back().count == order) {
      ++runs_.back().count;
    } else {
      runs_.push_back({order, 1, Traits{}});
    }
  }

  // Applies `edit` to the innermost open style, and with it to the whole run it belongs
  // to: what lies inside the innermost lies inside each style around it, and those styles
  // held the same traits, so they would take the change from it when it closes anyway.
  template <class Edit>
  void change(Edit edit) {
    if (runs_.empty()) return;
    Traits traits = runs_.back().traits;
    edit(traits);
    if (traits == runs_.back().traits) return;
    runs_.back().traits = traits;
    if (runs_.size() >= 2) {
      Run& below = runs_[runs_.size() - 2];
      if (below.traits == traits && below.first + below.count == runs_.back().first) {
        below.count += runs_.back().count;
        runs_.pop_back();
      }
    }
  }

  void close(std::size_t end) {
    Run& run = runs_.back();
    // Traits and order are copied before the pop, which would leave `run` dangling. The innermost
    // style is the last of its run, hence first + count - 1.
    const Traits traits = run.traits;
    const std::uint64_t order = run.first + run.count - 1;
    if (--run.count == 0) runs_.pop_back();
    // Seven bytes before the end that reach back past the style's "{" cannot spell it.
    const bool ends_title = end >= 7 && folded_at(text_, end - 7, "title;}");
    record(order, traits, ends_title);
    change([&](Traits& outer) { outer.take(traits); });
  }

  void record(std::uint64_t order, const Traits& t, bool ends_title) {
    if (t.number.status != kFound) return;
    std::int64_t level;
    // A title wins over an outline level, and an outline level over a heading name; one above 8
    // leaves the style out, whatever its name.
    if ((t.marks & 1) != 0 || ends_title) {
      level = 1;
    } else if (t.outline.status == kFound) {
      if (t.outline.value > 8) return;
      level = static_cast<std::int64_t>(t.outline.value) + 2;
    } else {
      int n = 1;
      while (n <= 5 && (t.marks & (1u << n)) == 0) ++n;
      if (n > 5) return;
      // "heading 1;" becomes level 2, as level 1 is what a title gets.
      level = n + 1;
    }
    auto [it, inserted] = set_.try_emplace(t.number.value, Set{order, level});
    // Nested styles close before the one around them, so closing order is not text order;
    // comparing the start order lets the style that begins later win.
    if (!inserted && it->second.order < order) it->second = Set{order, level};
  }

  std::string_view text_;
  std::vector<bool> groups_;  // each open group: a style or another group
  std::vector<Run> runs_;
  std::uint64_t next_ = 0;
  std::unordered_map<std::int32_t, Set> set_;
};

}  // namespace

StyleLevels rtf_style_levels(std::string_view style_sheet) { return StyleScan(style_sheet).run(); }

// 0 stands for no known code page; the caller then leaves the font out of its map.
std::int32_t rtf_charset_code_page(std::int32_t charset) {
  switch (charset) {
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      return 0;
  }
}

FontCodePages rtf_font_code_pages(std::string_view font_table) {
  FontCodePages pages;
  std::optional<std::int32_t> font;
  std::size_t i = 0;
  while (i < font_table.size()) {
    if (font_table[i] != '\\' || i + 1 >= font_table.size()) {
      ++i;
      continue;
    }
    if (!ascii_letter(font_table[i + 1])) {
      i += 2;
      continue;
    }
    const RtfWord word = rtf_word(font_table, i);
    if (word.name == "f" && word.param) {
      font = word.param;
    } else if (word.name == "fcharset" && word.param && font) {
      // The charset goes to the last \f number met: "{\f2\fcharset204 ...}" maps font 2 to 1251. A
      // charset before the first \f is ignored, and a later entry for the same font replaces the
      // earlier.
      if (const auto cp = rtf_charset_code_page(*word.param); cp != 0) pages[*font] = cp;
    }
    i = word.end;
  }
  return pages;
}

}  // namespace parimonde::ingest

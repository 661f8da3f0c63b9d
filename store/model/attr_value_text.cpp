#include "store/model/attr_value_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "store/model/attr_value.hpp"
#include "support/utf8.hpp"

namespace parimonde::store::model {

namespace {

struct Char {
  UChar32 cp = 0;
  std::size_t len = 0;
};

// The code point starting at byte `i`; an ill-formed sequence reads as U+FFFD.
Char char_at(std::string_view s, std::size_t i) {
  const support::Utf8Char ch = support::decode_utf8(s, i);
  return {static_cast<UChar32>(ch.code_point), ch.size};
}

// The last code point of a non-empty text.
Char last_char(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  std::int32_t at = static_cast<std::int32_t>(s.size());
  UChar32 c = 0;
  U8_PREV(bytes, 0, at, c);
  return {c < 0 ? 0xFFFD : c, s.size() - static_cast<std::size_t>(at)};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool starts_with_digit(std::string_view s) { return !s.empty() && is_digit(s[0]); }

bool is_space_like(UChar32 c) { return c == 0x20 || c == 0xA0 || c == 0x2009 || c == 0x202F; }
bool is_whitespace(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
bool is_letter(UChar32 c) {
  return (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) ||
         u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}
bool is_alphanumeric(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}
bool is_minus(UChar32 c) { return c == 0x2D || c == 0x2013 || c == 0x2212; }
bool is_range_dash(UChar32 c) { return c == 0x2D || c == 0x2013 || c == 0x2014; }

const char* sign_code(UChar32 c) {
  switch (c) {
    case 0x24:
      return "USD";
    case 0xA3:
      return "GBP";
    case 0xA5:
      return "JPY";
    case 0x20AC:
      return "EUR";
    default:
      return nullptr;
  }
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty()) {
    Char c = char_at(s, 0);
    if (!is_whitespace(c.cp)) break;
    s.remove_prefix(c.len);
  }
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    Char c = last_char(s);
    if (!is_whitespace(c.cp)) break;
    s.remove_suffix(c.len);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view skip_space_like(std::string_view s) {
  while (!s.empty()) {
    Char c = char_at(s, 0);
    if (!is_space_like(c.cp)) break;
    s.remove_prefix(c.len);
  }
  return s;
}

struct Word {
  std::string_view text;  // lower-case ASCII
  double multiplier;
};

constexpr std::array<Word, 3> kLongWords{{{"thousand", 1e3}, {"million", 1e6}, {"billion", 1e9}}};
constexpr std::array<Word, 3> kShortWords{{{"bn", 1e9}, {"mn", 1e6}, {"k", 1e3}}};
constexpr std::array<Word, 2> kLetterWords{{{"m", 1e6}, {"b", 1e9}}};

// `s` begins with `word` (ASCII letters of `s` folded to lower case) and the character
// after it, if any, is not alphanumeric.
bool word_at(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return s.size() == word.size() || !is_alphanumeric(char_at(s, word.size()).cp);
}

// "b&b", "m/s", "b-side": the letter is part of a word, not a magnitude.
bool joins_a_word(std::string_view after_letter) {
  if (after_letter.size() < 2) return false;
  const char c = after_letter[0];
  if (c != '&' && c != '-' && c != '/') return false;
  return is_letter(char_at(after_letter, 1).cp);
}

std::size_t count_words(std::string_view s, bool& has_single_character_word) {
  std::size_t words = 0;
  std::size_t chars_in_word = 0;
  auto close = [&] {
    if (chars_in_word == 0) return;
    ++words;
    if (chars_in_word == 1) has_single_character_word = true;
    chars_in_word = 0;
  };
  for (std::size_t i = 0; i < s.size();) {
    Char c = char_at(s, i);
    if (is_whitespace(c.cp))
      close();
    else
      ++chars_in_word;
    i += c.len;
  }
  close();
  return words;
}

bool only_letters_and_whitespace(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    Char c = char_at(s, i);
    if (!is_letter(c.cp) && !is_whitespace(c.cp)) return false;
    i += c.len;
  }
  return true;
}

// The figure after the currency sign: its digit groups and the separators between them
// (',' '.', or ' ' standing for any space-like character).
struct Figure {
  std::vector<std::string_view> groups;
  std::vector<char> separators;
  std::size_t end = 0;  // bytes of R taken, just after the last digit
};

// Walks the figure at the start of `r` (which begins with a digit). None keeps the text.
std::optional<Figure> read_figure(std::string_view r) {
  Figure f;
  std::size_t p = 0;
  std::size_t group_start = 0;
  std::size_t group_len = 0;
  int plain_spaces = 0;
  bool space_grouping = true;
  auto take_separator = [&](char kind, std::size_t next) {
    f.groups.push_back(r.substr(group_start, p - group_start));
    f.separators.push_back(kind);
    group_start = next;
    group_len = 0;
    p = next;
  };
  while (p < r.size()) {
    if (is_digit(r[p])) {
      ++p;
      ++group_len;
      continue;
    }
    // Here the character before is a digit; a separator also needs a digit after it.
    const Char c = char_at(r, p);
    const std::size_t next = p + c.len;
    if (!(next < r.size() && is_digit(r[next]))) break;
    if (c.cp == ',' || c.cp == '.') {
      space_grouping = false;
      take_separator(static_cast<char>(c.cp), next);
      continue;
    }
    if (!is_space_like(c.cp) || !space_grouping || group_len < 1 || group_len > 3) break;
    std::size_t q = next;
    while (q < r.size() && is_digit(r[q])) ++q;
    if (q - next != 3) break;
    if (c.cp == ' ') ++plain_spaces;
    if (q < r.size()) {
      const Char d = char_at(r, q);
      if (is_space_like(d.cp) && q + d.len < r.size() && !is_digit(r[q + d.len]))
        return std::nullopt;  // "£1 234 abc": a spaced figure followed by words
    }
    take_separator(' ', next);
  }
  f.groups.push_back(r.substr(group_start, p - group_start));
  f.end = p;
  // A lone plain space between two groups could be two figures: "£1 234".
  if (f.separators.size() == 1 && plain_spaces == 1) return std::nullopt;
  return f;
}

// The figure as a number text ("1234.56"), given the magnitude multiplier. None keeps
// the text.
std::optional<std::string> number_text(const Figure& f, double multiplier) {
  const auto& seps = f.separators;
  const std::string_view last_group = f.groups.back();
  bool decimal = false;
  if (!seps.empty()) {
    const char last = seps.back();
    if (last == '.') {
      if (last_group.size() < 3) {
        decimal = true;
      } else if (seps.size() == 1) {
        if (multiplier <= 1) return std::nullopt;  // "£1.234": thousands or a fraction?
        decimal = true;                            // "£1.500m"
      }
    } else if (last == ',' && last_group.size() < 3) {
      decimal = true;
    }
    const std::size_t grouping = decimal ? seps.size() - 1 : seps.size();
    for (std::size_t k = 0; k < grouping; ++k) {
      if (seps[k] != seps[0]) return std::nullopt;
      if (decimal && seps[k] == last) return std::nullopt;
    }
  }
  const std::size_t integer_groups = decimal ? f.groups.size() - 1 : f.groups.size();
  if (integer_groups >= 2) {
    const std::string_view first = f.groups[0];
    if (first.size() > 3 || first[0] == '0') return std::nullopt;
    for (std::size_t k = 1; k < integer_groups; ++k)
      if (f.groups[k].size() != 3) return std::nullopt;
  }
  std::string out;
  for (std::size_t k = 0; k < integer_groups; ++k) out.append(f.groups[k]);
  if (decimal) {
    out.push_back('.');
    out.append(last_group);
  }
  return out;
}

// Whether the text around the sign makes the amount negative: "-£10", "(£10)",
// "Balance: -£10", "Net change -£10", "Option B −£10". `before` is the text before the sign,
// `after` the text after the magnitude word.
bool is_negative(std::string_view before, std::string_view after) {
  const std::string_view b = trim(before);
  if (b.empty()) return false;
  const Char l = last_char(b);
  const std::string_view p = b.substr(0, b.size() - l.len);
  const bool minus_before_sign = !before.empty() && is_minus(last_char(before).cp);
  const std::string_view p_end = trim_end(p);
  bool check = p_end.empty() || p_end.back() == ':';
  if (!check && minus_before_sign && !p.empty() && is_whitespace(last_char(p).cp) &&
      only_letters_and_whitespace(p)) {
    bool single = false;
    const std::size_t words = count_words(p, single);
    // A lone letter ("Option B -£10") may be a label, not a word; U+2212 is always a sign.
    check = words <= 3 && (l.cp == 0x2212 || !single);
  }
  if (!check) return false;
  std::string_view f = trim_end(after);
  while (!f.empty() && f.back() == '.') f.remove_suffix(1);
  if (l.cp == '(') {
    std::string_view s = trim_start(skip_currency_code(f));
    if (s.empty() || s[0] != ')') return false;
    return trim(skip_currency_code(trim_start(s.substr(1)))).empty();
  }
  if (is_minus(l.cp)) return trim(skip_currency_code(trim_start(f))).empty();
  return false;
}

}  // namespace

std::optional<Magnitude> magnitude(std::string_view t) {
  std::optional<std::string_view> u;
  if (!t.empty()) {
    const Char c = char_at(t, 0);
    if (is_space_like(c.cp)) u = t.substr(c.len);
  }
  for (const Word& w : kLongWords) {
    if (word_at(t, w.text)) return Magnitude{w.multiplier, t.substr(w.text.size())};
    if (u && word_at(*u, w.text)) return Magnitude{w.multiplier, u->substr(w.text.size())};
  }
  if (u) {
    for (const Word& w : kShortWords)
      if (word_at(*u, w.text)) return Magnitude{w.multiplier, u->substr(w.text.size())};
    for (const Word& w : kLetterWords) {
      if (!word_at(*u, w.text)) continue;
      // A detached "m" or "b" is never a magnitude: "£5 m" could be metres.
      if (joins_a_word(u->substr(1))) return Magnitude{1, t};
      return std::nullopt;
    }
  }
  for (const Word& w : kShortWords)
    if (word_at(t, w.text)) return Magnitude{w.multiplier, t.substr(w.text.size())};
  for (const Word& w : kLetterWords) {
    if (!word_at(t, w.text)) continue;
    const std::string_view v = t.substr(1);
    if (v.empty() || !is_whitespace(char_at(v, 0).cp)) return Magnitude{w.multiplier, v};
    if (trim_start(v).empty()) return Magnitude{w.multiplier, v};
    // "£5m budget" is left alone; "£5m – £6m" continues into a range with a magnitude.
    const auto range = range_magnitude(v);
    if (range && *range > 1) return Magnitude{w.multiplier, v};
    return std::nullopt;
  }
  return Magnitude{1, t};
}

std::optional<double> range_magnitude(std::string_view x) {
  x = skip_space_like(x);
  if (x.empty()) return 1.0;
  const Char dash = char_at(x, 0);
  if (is_range_dash(dash.cp))
    x.remove_prefix(dash.len);
  else if (x.size() >= 3 && (x[0] | 0x20) == 't' && (x[1] | 0x20) == 'o' && x[2] == ' ')
    x.remove_prefix(3);
  else
    return 1.0;
  x = skip_space_like(x);
  if (!x.empty()) {
    const Char sign = char_at(x, 0);
    if (sign_code(sign.cp) != nullptr) x.remove_prefix(sign.len);
  }
  if (!starts_with_digit(x)) return 1.0;
  std::size_t i = 0;
  while (i < x.size() && (is_digit(x[i]) || x[i] == ',' || x[i] == '.')) ++i;
  const auto m = magnitude(x.substr(i));
  if (!m) return std::nullopt;
  return m->multiplier;
}

std::string_view skip_currency_code(std::string_view text) {
  const std::string_view t = trim_start(text);
  if (t.size() < 3) return text;
  for (std::size_t i = 0; i < 3; ++i)
    if (t[i] < 'A' || t[i] > 'Z') return text;
  const std::string_view rest = t.substr(3);
  if (rest.empty() || !is_alphanumeric(char_at(rest, 0).cp)) return rest;
  return text;
}

AttrValue AttrValue::from_text(std::string_view text) {
  const auto keep = [&] { return AttrValue::text(std::string(text)); };

  std::size_t sign_at = text.size();
  Char sign;
  const char* code = nullptr;
  for (std::size_t i = 0; i < text.size(); i += sign.len) {
    sign = char_at(text, i);
    if ((code = sign_code(sign.cp)) != nullptr) {
      sign_at = i;
      break;
    }
  }
  if (code == nullptr) return keep();
  const std::string_view r = text.substr(sign_at + sign.len);
  if (!starts_with_digit(r)) return keep();  // also a sign that ends the text

  const auto figure = read_figure(r);
  if (!figure) return keep();

  const auto mag = magnitude(r.substr(figure->end));
  if (!mag) return keep();
  double multiplier = mag->multiplier;
  const std::string_view after = mag->rest;
  if (multiplier == 1) {
    const auto range = range_magnitude(after);
    if (!range) return keep();
    multiplier = *range;
  }

  const auto digits = number_text(*figure, multiplier);
  if (!digits) return keep();
  double amount = 0;
  const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), amount);
  if (ec != std::errc() || end != digits->data() + digits->size()) return keep();

  if (is_negative(text.substr(0, sign_at), after)) amount = -amount;
  const double hundredths = std::round((multiplier * amount) * 100);
  if (!std::isfinite(hundredths) || std::fabs(hundredths) >= 9223372036854775808.0) return keep();
  return AttrValue::currency(static_cast<std::int64_t>(hundredths), code);
}

}  // namespace parimonde::store::model

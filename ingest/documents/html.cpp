/*
 * Turns HTML into text in three passes: tags are removed, character references are resolved, and
 * the result is tidied. The order matters, because "&lt;b&gt;" must come out as the visible text
 * "<b>" and would be lost if references were resolved before tags were stripped. Reading from a
 * file adds a decoding step in front, so the passes work on text and not on the page's own
 * encoding.
 */
#include "ingest/documents/html.hpp"

#include <array>

#include <unicode/uchar.h>

#include "ingest/documents/html_charset.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/documents/tidy.hpp"
#include "support/utf8.hpp"
#include "support/hex.hpp"

namespace parimonde::ingest {
namespace {

constexpr auto npos = std::string_view::npos;

bool tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (n == name) return true;
  }
  return false;
}

// Whether `s` holds anything but Unicode white space.
bool has_ink(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const support::Utf8Char c = support::decode_utf8(s, i);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c.code_point))) return true;
    i += c.size;
  }
  return false;
}

// Jumps from one "<" to the next, copying the text between them and turning some tags into line
// breaks, heading marks or tabs. Names are matched in a lower-cased copy, while text is taken from
// the original. Only ASCII letters are changed, byte for byte, so a position means the same in
// both.
std::string strip_tags(std::string_view in) {
  std::string low(in);
  for (char& c : low) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view lower = low;
  std::string out;
  out.reserve(in.size());
  std::string_view skip;  // "script" or "style" while inside one
  std::size_t cell = 0;   // where the current table cell began in `out`
  std::size_t pos = 0;
  while (pos < in.size()) {
    const auto lt = in.find('<', pos);
    if (!skip.empty()) {
      if (lt == npos) break;
    } else {
      out.append(in.substr(pos, lt == npos ? npos : lt - pos));
      if (lt == npos) break;
    }
    const auto gt = lower.find('>', lt + 1);
    std::string_view content = lower.substr(lt + 1, gt == npos ? npos : gt - lt - 1);
    // A tag that is never closed takes up the rest of the input, which ends the loop.
    pos = gt == npos ? in.size() : gt + 1;
    const bool closing = content.starts_with('/');
    while (content.starts_with('/')) content.remove_prefix(1);
    std::size_t name_end = 0;
    while (name_end < content.size() && !tag_space(content[name_end]) && content[name_end] != '/' &&
           content[name_end] != '>') {
      ++name_end;
    }
    const std::string_view name = content.substr(0, name_end);
    if (name.empty()) continue;
    if (!skip.empty()) {
      // While `skip` is set no text is copied and other tags are ignored; only the matching end
      // tag clears it.
      if (closing && name == skip) skip = {};
      continue;
    }
    if (!closing && (name == "script" || name == "style")) {
      skip = name == "script" ? "script" : "style";
      continue;
    }
    const auto depth = html_heading_depth(name);
    // Only the opening tag writes marks. A closing heading tag falls to the next branch, where it
    // ends the line with a paragraph break.
    if (depth && !closing) {
      out += "\n\n";
      out.append(*depth, '#');
      out += ' ';
    } else if (depth || one_of(name, {"p", "li", "ul", "ol", "tr", "br", "hr", "div", "pre",
                                      "table", "section", "article", "blockquote"})) {
      out += "\n\n";
      cell = out.size();
    } else if (!closing && (name == "td" || name == "th")) {
      // The tab goes before a cell, and only if the one before it holds something. In
      // "<tr><td>a</td><td>b</td></tr>" the first td finds nothing since the row began and the
      // second finds "a", which gives "a", a tab and "b".
      if (has_ink(std::string_view(out).substr(cell))) out += '\t';
      cell = out.size();
    }
  }
  return out;
}

struct Named {
  std::string_view name;
  char32_t c;
};

constexpr auto kNamed = std::to_array<Named>({
    {"lt", '<'},       {"gt", '>'},       {"amp", '&'},       {"quot", '"'},      {"apos", '\''},
    {"nbsp", ' '},     {"bull", 0x2022},  {"laquo", 0x00AB},  {"hellip", 0x2026}, {"yen", 0x00A5},
    {"reg", 0x00AE},   {"deg", 0x00B0},   {"euro", 0x20AC},   {"cent", 0x00A2},   {"copy", 0x00A9},
    {"mdash", 0x2014}, {"raquo", 0x00BB}, {"middot", 0x00B7}, {"ndash", 0x2013},  {"pound", 0x00A3},
    {"trade", 0x2122}, {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"times", 0x00D7},
});

// Takes what follows the "#": "x41" is read as 41 in base 16, giving U+0041, and "65" as decimal
// gives the same character.
std::optional<char32_t> numeric(std::string_view name) {
  int base = 10;
  if (name.starts_with('x') || name.starts_with('X')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (name.starts_with('+')) name.remove_prefix(1);
  return support::code_point_from_digits(name, base);
}

std::optional<char32_t> reference(std::string_view name) {
  if (name.starts_with('#')) return numeric(name.substr(1));
  for (const auto& n : kNamed) {
    if (n.name == name) return n.c;
  }
  return std::nullopt;
}

// Goes through the input once and does not look at its own output again, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::string resolve_references(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t pos = 0;
  while (pos < in.size()) {
    const auto amp = in.find('&', pos);
    if (amp == npos) {
      out.append(in.substr(pos));
      break;
    }
    out.append(in.substr(pos, amp - pos));
    // The semicolon must lie within 33 bytes, so a name has at most 32 and a lone ampersand does
    // not cause a search through the whole text. For "&lt;" at 0, semi is 2 and reading resumes at
    // 0 + 2 + 2 = 4.
    const auto semi = in.substr(amp + 1, 33).find(';');
    if (semi != npos && semi >= 1) {
      if (const auto c = reference(in.substr(amp + 1, semi))) {
        support::append_utf8(out, *c);
        pos = amp + semi + 2;
        continue;
      }
    }
    // An ampersand that starts no known reference stays as written. Going on just one byte later
    // lets a real reference soon after it still be found.
    out += '&';
    pos = amp + 1;
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> html_heading_depth(std::string_view tag) {
  while (!tag.empty() && tag_space(tag.front())) tag.remove_prefix(1);
  // Only a lower-case "h" matches, so callers lower the name first, as strip_tags does.
  if (tag.size() < 2 || tag[0] != 'h' || tag[1] < '1' || tag[1] > '6') return std::nullopt;
  // Turns away longer names such as "h10", whose third character is neither white space nor ">".
  if (tag.size() > 2 && !tag_space(tag[2]) && tag[2] != '>') return std::nullopt;
  return static_cast<std::uint32_t>(tag[1] - '0');
}

std::string from_html(std::string_view text) { return tidy(resolve_references(strip_tags(text))); }

Opened read_html(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::move(bytes.error());
  Opened opened;
  opened.text = from_html(decode_html(*bytes));
  return opened;
}

}  // namespace parimonde::ingest

/*
 * Decodes a page by looking for an encoding declared near its start and converting through ICU,
 * with decode_text as the way out whenever nothing usable is found. The scan is a single cursor
 * moving forward over the first bytes; the helpers that read attributes advance that same cursor,
 * so each picks up where the last one stopped. A label found there is first resolved to an
 * encoding name, then adjusted to the rules for meta tags, and only then mapped to a converter.
 */
#include "ingest/documents/html_charset.hpp"

#include <cctype>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include "ingest/documents/encoding_label.hpp"
#include "ingest/documents/text_file.hpp"

namespace parimonde::ingest {
namespace {

constexpr std::size_t kPrescan = 1024;

bool space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_lower(std::string_view s, std::size_t at, std::string_view word) {
  // `at` must not lie beyond the end of `s`, or this unsigned subtraction would wrap. `word` has
  // to be given in lower case.
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(s[at + i]) != word[i]) return false;
  return true;
}

struct Attribute {
  std::string name, value;
};

// One attribute of a tag from `at`, names and values lower-cased; nothing at the tag's end.
std::optional<Attribute> attribute(std::string_view s, std::size_t& at) {
  while (at < s.size() && (space(s[at]) || s[at] == '/')) ++at;
  if (at >= s.size() || s[at] == '>') return std::nullopt;
  Attribute a;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    // An equals sign in first place counts as part of the name. Each attribute returned has
    // therefore used up at least one byte, which is what makes the loops that call this come to an
    // end.
    if (c == '=' && !a.name.empty()) break;
    if (space(c) || c == '/' || c == '>') break;
    a.name += lower(c);
  }
  while (at < s.size() && space(s[at])) ++at;
  // An attribute without a value is returned with an empty one, and the cursor already stands at
  // whatever follows it.
  if (at >= s.size() || s[at] != '=') return a;
  ++at;
  while (at < s.size() && space(s[at])) ++at;
  if (at < s.size() && (s[at] == '"' || s[at] == '\'')) {
    const char quote = s[at++];
    // A quoted value may contain ">" and white space. If the closing quote is not found, the value
    // runs to the end of the scanned bytes.
    for (; at < s.size() && s[at] != quote; ++at) a.value += lower(s[at]);
    if (at < s.size()) ++at;
    return a;
  }
  // A slash does not end an unquoted value, so content=text/html is read whole.
  for (; at < s.size() && !space(s[at]) && s[at] != '>'; ++at) a.value += lower(s[at]);
  return a;
}

// The encoding label in a content type such as "text/html; charset=big5".
std::optional<std::string> charset_in(std::string_view content) {
  for (auto at = content.find("charset"); at != std::string_view::npos;
       at = content.find("charset", at + 1)) {
    // In "text/html; charset=big5" the word starts at 11, so k is 18, the equals sign, and the
    // label runs from 19 to the end. Where no equals sign follows, the search moves on to the next
    // "charset". The match is for lower case, which attribute() has already produced.
    std::size_t k = at + 7;
    while (k < content.size() && space(content[k])) ++k;
    if (k >= content.size() || content[k] != '=') continue;
    ++k;
    while (k < content.size() && space(content[k])) ++k;
    if (k >= content.size()) return std::nullopt;
    if (content[k] == '"' || content[k] == '\'') {
      const auto close = content.find(content[k], k + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(content.substr(k + 1, close - k - 1));
    }
    std::size_t end = k;
    while (end < content.size() && !space(content[end]) && content[end] != ';') ++end;
    return std::string(content.substr(k, end - k));
  }
  return std::nullopt;
}

// The label a <meta> tag declares, its attributes read from `at`.
std::optional<std::string> meta_label(std::string_view s, std::size_t& at) {
  std::vector<std::string> seen;
  bool pragma = false;
  std::optional<std::string> charset, from_content;
  while (auto a = attribute(s, at)) {
    bool repeated = false;
    for (const auto& n : seen) repeated = repeated || n == a->name;
    // The first attribute of a name wins, so in a tag with two charset attributes the second is
    // ignored.
    if (repeated) continue;
    seen.push_back(a->name);
    if (a->name == "http-equiv") {
      pragma = pragma || a->value == "content-type";
    } else if (a->name == "content") {
      if (!charset) from_content = charset_in(a->value);
    } else if (a->name == "charset") {
      charset = a->value;
    }
  }
  // Decided after the loop because attributes come in any order. A charset attribute beats a
  // content type, and a label from `content` counts only if http-equiv named it as a content type.
  if (charset) return charset;
  if (pragma && from_content) return from_content;
  return std::nullopt;
}

// The encoding a label names for a page's meta declaration.
std::optional<std::string_view> meta_encoding(std::string_view label) {
  auto encoding = encoding_for_label(label);
  // With no encoding returned here, the scan carries on to later tags.
  if (!encoding || *encoding == "replacement") return std::nullopt;
  // A meta tag that could be read byte by byte as ASCII shows that the page is not in UTF-16,
  // whatever it says.
  if (*encoding == "UTF-16LE" || *encoding == "UTF-16BE") return kUtf8;
  if (*encoding == "x-user-defined") return "windows-1252";
  return encoding;
}

// Sequences an encoding does not define become U+FFFD, whatever the converter's own
// substitute would be.
void replace(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
             UConverterCallbackReason reason, UErrorCode* error) {
  // Reasons above this one report that the converter is being reset, closed or cloned, and there
  // is no bad sequence to replace.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  // ICU functions do nothing while the error code holds a failure, so the code is cleared just
  // before this call.
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

// ICU's name for an encoding where the web's name means more than ICU's of that name.
const char* converter_name(std::string_view encoding) {
  if (encoding == "Big5") return "Big5-HKSCS";
  if (encoding == "EUC-KR") return "windows-949";
  if (encoding == "GBK") return "windows-936";
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  return nullptr;
}

std::optional<std::string> converted(std::string_view bytes, std::string_view encoding) {
  const char* special = converter_name(encoding);
  const std::string name = special ? std::string(special) : std::string(encoding);
  UErrorCode error = U_ZERO_ERROR;
  // Owning the converter this way closes it on every return below.
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(name.c_str(), &error),
                                                          ucnv_close);
  if (U_FAILURE(error) || !conv) return std::nullopt;
  ucnv_setToUCallBack(conv.get(), replace, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return std::nullopt;
  icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), conv.get(), error);
  if (U_FAILURE(error)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string_view> declared_html_encoding(std::string_view bytes) {
  const std::string_view s = bytes.substr(0, kPrescan);
  std::size_t at = 0;
  while (at < s.size()) {
    if (s.compare(at, 4, "<!--") == 0) {
      // Searching from the second character after "<" lets "<!-->" count as a whole comment, its
      // dashes serving as both opening and end.
      const auto end = s.find("-->", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
    } else if (starts_with_lower(s, at, "<meta") && at + 5 < s.size() &&
               (space(s[at + 5]) || s[at + 5] == '/')) {
      at += 5;
      // A tag with no label, or one whose label gives no encoding, does not stop the scan, and a
      // later meta may still decide.
      if (const auto label = meta_label(s, at))
        if (const auto encoding = meta_encoding(*label)) return encoding;
    } else if (s[at] == '<' && at + 1 < s.size() &&
               (std::isalpha(static_cast<unsigned char>(s[at + 1])) ||
                (s[at + 1] == '/' && at + 2 < s.size() &&
                 std::isalpha(static_cast<unsigned char>(s[at + 2]))))) {
      // Another tag: its name, then its attributes, whose values may hold a ">".
      while (at < s.size() && !space(s[at]) && s[at] != '>') ++at;
      // Reading the attributes properly keeps a "<meta charset=...>" inside another tag's quoted
      // value from being taken for a real tag.
      while (attribute(s, at)) {
      }
      ++at;
    } else if (s.compare(at, 2, "<!") == 0 || s.compare(at, 2, "</") == 0 ||
               s.compare(at, 2, "<?") == 0) {
      const auto end = s.find('>', at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 1;
    } else {
      ++at;
    }
  }
  return std::nullopt;
}

std::string decode_html(std::string_view bytes) {
  // A byte-order mark outranks any declaration, so the scan is left out and decode_text gets the
  // bytes.
  const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") ||
                      bytes.starts_with("\xFF\xFE");
  if (!marked) {
    // The fallback already reads UTF-8 and windows-1252 as a browser would, and better than
    // a browser where a page declaring one was saved in the other.
    const auto encoding = declared_html_encoding(bytes);
    // An encoding ICU cannot open or convert also ends up at decode_text, so a bad declaration
    // does not lose the page.
    if (encoding && *encoding != kUtf8 && *encoding != "windows-1252")
      if (auto text = converted(bytes, *encoding)) return std::move(*text);
  }
  return decode_text(bytes);
}

}  // namespace parimonde::ingest

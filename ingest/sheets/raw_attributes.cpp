/*
 * Splits the bytes of a start tag into name and value views with one forward scanner, and answers
 * lookups and numeric claims on top of it. Text goes through unescaped(), which turns down invalid
 * UTF-8 before resolving references. count() reads the first exact match strictly, then lets
 * largest() raise the result; largest() asks two different parsers, so a tag that can be read in
 * two ways is charged at the higher reading.
 */
#include "ingest/sheets/raw_attributes.hpp"

#include <algorithm>

#include "ingest/path_names.hpp"
#include "ingest/xml_attributes.hpp"
#include "ingest/xml_text.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// An optional "+" and one or more ASCII digits, fitting 64 bits.
std::optional<std::uint64_t> plain_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Overflow gives no number instead of a small wrapped one: 18446744073709551616 fails when its
    // last 6 is added, one past the largest 64-bit value.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// Trims after unescaping, so white space written as character references is removed too.
std::optional<std::uint64_t> lenient(std::string_view raw) {
  const auto text = unescaped(raw);
  if (!text) return std::nullopt;
  return plain_number(support::trim_white(*text));
}

void keep_larger(std::optional<std::uint64_t>& best, std::optional<std::uint64_t> n) {
  if (n && (!best || *n > *best)) best = n;
}

}  // namespace

std::optional<RawAttribute> RawAttributes::next() {
  if (done_) return std::nullopt;
  const std::size_t n = region_.size();
  while (pos_ < n && blank(region_[pos_])) ++pos_;
  if (pos_ >= n) {
    done_ = true;
    return std::nullopt;
  }
  const RawAttribute bad{{}, {}, true};
  // The name is whatever stands before the next "=", inner blanks included: a tag holding a b="1"
  // yields the single name "a b". Only white space around it is dropped.
  const auto eq = region_.find('=', pos_);
  if (eq == std::string_view::npos) {
    done_ = true;
    return bad;
  }
  std::size_t name_end = eq;
  while (name_end > pos_ && blank(region_[name_end - 1])) --name_end;
  const std::string_view name = region_.substr(pos_, name_end - pos_);
  pos_ = eq + 1;
  while (pos_ < n && blank(region_[pos_])) ++pos_;
  if (pos_ >= n || (region_[pos_] != '"' && region_[pos_] != '\'')) {
    done_ = true;
    return bad;
  }
  const char quote = region_[pos_++];
  // With no closing quote, find() gives npos and the minimum turns that into the end of the
  // region; `pos_` then lands there too, and the next call answers nothing.
  const auto close = std::min(region_.find(quote, pos_), n);
  const std::string_view value = region_.substr(pos_, close - pos_);
  pos_ = close < n ? close + 1 : n;
  return RawAttribute{name, value, false};
}

RawValue raw_attribute(std::string_view region, std::string_view name) {
  RawAttributes scan(region);
  while (auto a = scan.next()) {
    if (a->malformed) return {RawValue::Kind::malformed, {}};
    // The first match ends the search, so a malformed piece matters only when it comes before the
    // name.
    if (a->name == name) return {RawValue::Kind::found, a->value};
  }
  return {};
}

std::optional<std::string> unescaped(std::string_view bytes) {
  if (!support::valid_utf8(bytes)) return std::nullopt;
  return xml_unescape(bytes);
}

std::string value_text(std::string_view raw) {
  auto plain = unescaped(raw);
  return plain ? std::move(*plain) : support::lossy_text(raw);
}

std::string attribute_text(std::string_view region, std::string_view name) {
  const auto raw = raw_attribute(region, name);
  return raw.kind == RawValue::Kind::found ? value_text(raw.value) : std::string();
}

std::optional<std::uint64_t> largest(std::string_view region, std::string_view name) {
  std::optional<std::uint64_t> best;
  XmlAttributes parsed(region);
  while (auto a = parsed.next()) {
    if (!a->malformed && local_name(a->name) == name) keep_larger(best, lenient(a->value));
  }
  RawAttributes raw(region);
  while (auto a = raw.next()) {
    if (a->malformed) break;
    // The suffix must follow a colon: "x:rows" matches "rows", "arrows" does not. The size test
    // comes first so that the index of the colon cannot wrap.
    const bool match =
        a->name == name || (a->name.size() > name.size() && a->name.ends_with(name) &&
                            a->name[a->name.size() - name.size() - 1] == ':');
    if (match) keep_larger(best, lenient(a->value));
  }
  return best;
}

Count count(std::string_view region, std::string_view qualified, bool unescape_first) {
  const Count unreadable{Count::Kind::unreadable, 0};
  std::optional<std::uint64_t> strict;
  RawAttributes raw(region);
  while (auto a = raw.next()) {
    // Only pieces up to the wanted attribute can make the count unreadable here, since the loop
    // breaks once that attribute has been read.
    if (a->malformed) return unreadable;
    if (a->name != qualified) continue;
    if (unescape_first) {
      const auto text = unescaped(a->value);
      if (!text) return unreadable;
      strict = plain_number(*text);
    } else {
      if (!support::valid_utf8(a->value)) return unreadable;
      strict = plain_number(a->value);
    }
    if (!strict) return unreadable;
    break;
  }
  const auto colon = qualified.rfind(':');
  const auto local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
  std::optional<std::uint64_t> best = strict;
  // A first attribute of 3 and a second of the same local name saying 900 give 900. With no exact
  // match `best` starts empty, and a differently prefixed attribute alone still gives a value.
  keep_larger(best, largest(region, local));
  if (!best) return {};
  return {Count::Kind::value, *best};
}

}  // namespace parimonde::ingest

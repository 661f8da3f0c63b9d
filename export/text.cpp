/*
 * Turns the values, names and passages of candidates into the words a report prints. `render`
 * picks a helper by the kind of a value, and `words_of` falls back on it when neither an override
 * nor the document's own words are there to use. `cited` labels the passages worth quoting, and
 * `reference` looks its labels up in that list, so the list has to be made first. Media paths are
 * shortened by comparing folder names with the title through `comparable_name`. No function keeps
 * state between calls, but several results point or look into their arguments, which must outlive
 * them.
 */
#include "export/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "export/provenance.hpp"
#include "export/unicode.hpp"
#include "interpret/lower.hpp"
#include "support/utf8.hpp"

namespace parimonde::exporting {

using store::model::AttributeValue;
using store::model::AttrValue;
using store::model::Provenance;

namespace {

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, so the loop can index both texts by the same i.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, by hand, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A file name's extension: after its last dot, none when that dot starts the name.
std::string_view extension(std::string_view path) {
  // The folders are cut off before the dot is looked for, so `/d.csv/notes` has no extension.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The digits of n with a comma between every three from the right.
std::string grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: in 1234567 before the second
    // digit (six left) and the fifth (three left). The test for i keeps 123456 from starting with
    // one.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The magnitude of a signed value, correct for the most negative one too.
std::uint64_t magnitude(std::int64_t v) {
  // The subtraction is done unsigned, where it wraps by definition, so the lowest value gives
  // 2^63. Negating the signed value would overflow.
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::string number_text(double d) {
  // NaN and the infinities are answered first, because converting them to an integer below would
  // be undefined.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // Whole numbers under 1e15 fit the integer with room to spare. This path also turns -0.0 into
  // `0`.
  if (d == std::trunc(d) && std::fabs(d) < 1e15)
    return std::to_string(static_cast<std::int64_t>(d));
  char buf[400];  // the longest fixed form of a double (about 1.8e308) fits
  // Without a precision this writes the fewest digits that read back as the same double, so 0.1
  // stays `0.1`. The fixed format rules out an exponent.
  const auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr;
  return std::string(buf, end);
}

// An empty answer tells `money_text` to print the code itself.
std::string_view symbol_of(std::string_view code) {
  if (code == "GBP") return "£";
  if (code == "USD") return "$";
  if (code == "EUR") return "€";
  if (code == "JPY") return "¥";
  return {};
}

std::string money_text(const AttrValue::Currency& c) {
  // Amounts are in hundredths whatever the currency, yen included. This copy is rounded for yen
  // only.
  std::int64_t units = c.minor_units;
  if (c.code == "JPY") {
    // To whole yen: half a yen away from zero, saturating at the ends of the range.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // The test against the limit comes before the 50 is added or taken away, so the sum cannot
    // overflow.
    if (units >= 0)
      units = units > kMax - 50 ? kMax : units + 50;
    else
      units = units < kMin + 50 ? kMin : units - 50;
    // Division drops towards zero, which after the shift by 50 rounds to the nearest yen: 123456
    // becomes 123506, then 123500, printed as 1,235. It also leaves no fraction to print below.
    units = units / 100 * 100;
  }
  const std::uint64_t mag = magnitude(units);
  const std::uint64_t fraction = mag % 100;
  std::string amount = grouped(mag / 100);
  // Two digits, padded, so 5 hundredths are `.05`. A whole amount gets no decimals: 1200 is `£12`.
  if (fraction != 0) amount += fmt::format(".{:02}", fraction);
  const std::string_view symbol = symbol_of(c.code);
  // The sign is taken after rounding, so -49 hundredths of a yen print as `¥0` without a minus.
  const std::string_view sign = units < 0 ? "-" : "";
  if (!symbol.empty()) return fmt::format("{}{}{}", sign, symbol, amount);
  return fmt::format("{}{} {}", sign, c.code, amount);
}

std::string duration_text(std::int64_t seconds) {
  const std::uint64_t mag = magnitude(seconds);
  // The sign is written apart from the digits, otherwise -45 seconds would lose it in the 0
  // minutes. Minutes are never gathered into hours: 7200 seconds are `120:00`.
  return fmt::format("{}{}:{:02}", seconds < 0 ? "-" : "", mag / 60, mag % 60);
}

// The path's ordinary components that are valid UTF-8.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    // The last component has no slash after it, so the search result is held to the path's length.
    // The next start then lies past the end and stops the loop.
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    // Empty parts come from leading or doubled slashes. A `..` is skipped without removing the
    // folder before it. The pieces kept are views into `path`.
    if (!part.empty() && part != "." && part != ".." && support::valid_utf8(part))
      out.push_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> attribute_keys(std::span<const store::Candidate* const> candidates) {
  std::vector<std::string> keys;
  // The views look into the candidates' own keys and not into `keys`, whose strings may move as it
  // grows.
  std::unordered_set<std::string_view> seen;
  for (const store::Candidate* c : candidates)
    for (const auto& [key, value] : c->attributes)
      if (seen.insert(key).second) keys.push_back(key);
  return keys;
}

std::vector<Cited> cited(std::span<const store::Candidate* const> candidates) {
  std::vector<Cited> out;
  for (const store::Candidate* c : candidates) {
    for (const auto& [key, value] : c->attributes) {
      // An overridden value no longer rests on the passage, so the passage is not cited for it.
      if (value.user_override || !value.provenance) continue;
      const auto& span = value.provenance->span;
      if (blank(span.quote) && blank(span.before) && blank(span.after)) continue;
      // The number comes from the entries already kept, so skipped attributes leave no gap. Each
      // entry points at the candidate, value and provenance passed in, which must stay alive and
      // unmoved while the list is used.
      out.push_back(Cited{fmt::format("S{}", out.size() + 1), c, key, &value, &*value.provenance});
    }
  }
  return out;
}

Passage passage_parts(const Provenance& provenance) {
  // The parts are copied, so the cuts below leave the stored provenance as it was.
  Passage p{provenance.span.before, provenance.span.quote, provenance.span.after};
  const std::string_view ext = extension(provenance.document);
  if (ascii_iequal(ext, "csv") || ascii_iequal(ext, "tsv") || ascii_iequal(ext, "json")) {
    // Everything up to and including the last line break goes, so `a,b`, CR LF, `c,` leaves `c,`.
    // Without a break the context is kept whole.
    if (const auto cut = p.before.find_last_of("\r\n"); cut != std::string::npos)
      p.before.erase(0, cut + 1);
    // The first break ends the row, and it is removed together with all that follows.
    if (const auto cut = p.after.find_first_of("\r\n"); cut != std::string::npos)
      p.after.erase(cut);
  }
  return p;
}

std::string flatten(std::string_view text) {
  std::string out;
  bool in_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = support::decode_utf8(text, i);
    // Only the first white space of a run writes a space. A run at either end therefore leaves
    // one, and callers wanting none must trim.
    if (unicode::white_space(c.code_point)) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      // The source bytes are copied instead of being encoded again from the code point.
      out.append(text.substr(i, c.size));
      in_space = false;
    }
    i += c.size;
  }
  return out;
}

std::string humanise(std::string_view key) {
  std::string spaced(key);
  for (char& c : spaced)
    if (c == '-' || c == '_') c = ' ';
  return unicode::upper_first(spaced);
}

std::string status_sentence(const kernel::RankingStatus& status) {
  using Kind = kernel::RankingStatus::Kind;
  switch (status.kind) {
    case Kind::TOTAL_ORDER:
      return "Every candidate has a definite position.";
    case Kind::PARTIAL_ORDER:
      return "Some positions are still unresolved, so this is a partial ranking rather than a "
             "full order.";
    case Kind::TOP_K_RESOLVED:
      return fmt::format("The top {} are settled as a set. Nothing below them is ordered.",
                         status.k);
    case Kind::BEST_ONLY_RESOLVED:
      return "The winner is settled. Nothing below it is ordered.";
    case Kind::CYCLIC:
      return "Direct preferences contradict each other, so this is not reported as an order.";
    case Kind::INSUFFICIENT_INFORMATION:
      // Breaking out instead of returning lets the last sentence also answer for a value outside
      // the enumeration.
      break;
  }
  return "No preferences have been recorded, so there is no ranking yet.";
}

std::string comparable_name(std::string_view text) {
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = support::decode_utf8(text, i);
    // Bytes that do not decode are dropped along with punctuation and spaces. A name with no
    // letter or digit becomes empty, and all such names compare equal.
    if (c.valid && unicode::alphanumeric(c.code_point)) kept.append(text.substr(i, c.size));
    i += c.size;
  }
  return interpret::lower(kept);
}

std::string portable_media_path(std::string_view title, std::string_view path) {
  const auto parts = components(path);
  // With no usable component, as for `/`, the path is returned untouched. The check also keeps the
  // size less one below from wrapping round.
  if (parts.empty()) return std::string(path);
  const std::string wanted = comparable_name(title);
  // If nothing matches the title, the last component alone is kept, so no private folder names
  // reach the report.
  std::size_t from = parts.size() - 1;
  // The search runs from the end so that the deepest match wins. Comparing before the decrement
  // lets the unsigned index reach 0 and stop.
  for (std::size_t k = parts.size(); k-- > 0;) {
    if (comparable_name(parts[k]) == wanted) {
      from = k;
      break;
    }
  }
  std::string out;
  for (std::size_t k = from; k < parts.size(); ++k) {
    if (k != from) out += '/';
    out.append(parts[k]);
  }
  return out;
}

std::optional<std::string> reference(std::span<const Cited> cited,
                                     const kernel::CandidateId& candidate, std::string_view key,
                                     const AttributeValue& value) {
  std::optional<std::string> located;
  // An overridden value gets no locator, since where it was once read no longer explains it.
  if (!value.user_override) {
    if (value.provenance)
      located = provenance_locator(*value.provenance, value.source_ref);
    else
      located = value.source_ref;
  }
  const Cited* label = nullptr;
  for (const Cited& c : cited) {
    // Candidate and key together identify an attribute, as several candidates may share a key. The
    // first match is used.
    if (c.candidate->id == candidate && c.key == key) {
      label = &c;
      break;
    }
  }
  // With both parts present the label follows the locator, as in `a.pdf · S2`. Otherwise whichever
  // exists is returned, and nothing if neither does.
  if (located && label) return fmt::format("{}{}{}", *located, kPartSeparator, label->label);
  if (label) return label->label;
  return located;
}

std::string words_of(const AttributeValue& value) {
  if (value.user_override) return render(*value.user_override);
  if (!value.provenance) return render(value.value);
  const auto& span = value.provenance->span;
  // The document's own wording is preferred to the parsed value, so `£1,150 pcm` keeps its unit.
  if (const auto quote = unicode::trim(span.quote); !quote.empty()) return std::string(quote);
  // The two sides are joined without a space of their own. The trimmed view looks into this local
  // string, so it is copied before returning.
  const std::string around = span.before + span.after;
  if (const auto context = unicode::trim(around); !context.empty()) return std::string(context);
  return render(value.value);
}

std::string_view named(std::string_view who, std::string_view owner) {
  // The name is returned as given, not trimmed. The result is a view of one of the arguments or of
  // a literal.
  if (!blank(who)) return who;
  if (!blank(owner)) return owner;
  return "the owner";
}

std::string open_for(std::int64_t ms) {
  // Whole units only, with the rest dropped: 119999 ms is still about 1m. Anything under a second,
  // negative times included, is brief.
  if (ms >= 60000) return fmt::format("about {}m", ms / 60000);
  if (ms >= 1000) return fmt::format("about {}s", ms / 1000);
  return "briefly";
}

std::string share(double fraction) {
  // The fraction is held to 0..1 before it is scaled, so a stray -0.5 prints as 0%.
  return fmt::format("{:.0f}%", std::clamp(fraction, 0.0, 1.0) * 100.0);
}

bool uneven_split(std::uint64_t decided, std::uint64_t left_wins) {
  // Widened, so that ten times a count cannot overflow.
  const unsigned __int128 wins = left_wins, all = decided;
  // Both limits are included and tested without division. For 6 of 20, 60 <= 60 holds and the
  // split is uneven; for 7 of 20, 70 lies between 60 and 140 and it is not. With nothing decided
  // both sides are 0 and the answer is true.
  return 10 * wins <= 3 * all || 10 * wins >= 7 * all;
}

std::string_view kind_word(store::model::MediaKind kind) {
  switch (kind) {
    case store::model::MediaKind::Image:
      return "image";
    case store::model::MediaKind::Audio:
      return "audio";
    case store::model::MediaKind::Video:
      return "video";
    case store::model::MediaKind::Text:
      return "text";
    case store::model::MediaKind::Document:
      return "document";
    case store::model::MediaKind::Other:
      break;
  }
  return "file";
}

bool unverified(const AttributeValue& v) {
  using store::model::ValueSource;
  // All three must hold: no override, no review yet, and a value that was extracted or inferred.
  // An override settles the matter whatever the review state says.
  return !v.user_override && v.review_state == store::model::ReviewState::Unreviewed &&
         (v.source == ValueSource::Extracted || v.source == ValueSource::AiInferred);
}

std::string render(const AttrValue& value) {
  using Kind = AttrValue::Kind;
  // Kinds that carry text are returned as they stand, with no escaping, so a caller writing HTML
  // has to escape the result.
  if (const std::string* text = value.text_payload()) return *text;
  switch (value.kind()) {
    case Kind::Number:
      return number_text(*value.get_if<Kind::Number>());
    // Each payload is fetched for the very kind just switched on, which is why the pointer is used
    // without a check.
    case Kind::Currency:
      return money_text(*value.get_if<Kind::Currency>());
    case Kind::Duration:
      return duration_text(value.get_if<Kind::Duration>()->seconds);
    case Kind::Boolean:
      return *value.get_if<Kind::Boolean>() ? "Yes" : "No";
    case Kind::Rating: {
      const auto& r = *value.get_if<Kind::Rating>();
      return fmt::format("{}/{}", unsigned{r.value}, unsigned{r.out_of});
    }
    default:
      return {};  // the text kinds are answered above
  }
}

}  // namespace parimonde::exporting

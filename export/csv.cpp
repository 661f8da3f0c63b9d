/*
 * Writes a ranking as CSV and keeps spreadsheets from reading a cell as a formula. ranking_csv
 * takes the order from the input, gathers the attribute keys of all the candidates, then writes a
 * header and the candidates' lines. The header and the lines alike end in csv_row, which asks
 * needs_guard about each cell before quoting it. A sign at the start of a cell counts as risky
 * until one of the harmless shapes is recognised. Columns match by position only, so header and
 * lines must change together.
 */
#include "export/csv.hpp"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "export/provenance.hpp"
#include "export/text.hpp"
#include "export/unicode.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::exporting {

namespace {

bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || unicode::alphabetic(c);
}
// Wider than its name: letters and other numeric characters pass too. Checks on numbers use
// ascii_digit instead.
bool digit(char32_t c) { return ascii_digit(c) || unicode::alphabetic(c) || unicode::numeric(c); }
// What may follow the opening word of a text that reads as words, not a formula.
bool wordish(char32_t c) {
  return letter(c) || digit(c) || c == ' ' || c == '\'' || c == ',' || c == '.' || c == '?';
}

// Empty text passes, so callers that need at least one character test for it themselves.
// risky_segment relies on this when nothing follows the word.
bool all_of(std::string_view text, bool (*ok)(char32_t)) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = support::decode_utf8(text, i);
    if (!ok(c.code_point)) return false;
    i += c.size;
  }
  return true;
}

char32_t first_char(std::string_view text) {
  return text.empty() ? 0 : support::decode_utf8(text, 0).code_point;
}

bool formula_sign(char32_t c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == U'\uFF1D' || c == U'\uFF0B' ||
         c == U'\uFF0D' || c == U'\uFF20';
}

std::string_view without_spaces(std::string_view text) {
  const auto start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view without_currency(std::string_view text) {
  for (const std::string_view sign : {"$", "£", "€", "¥"})
    if (text.starts_with(sign)) return text.substr(sign.size());
  return text;
}

bool risky_start(std::string_view cell) {
  if (cell.empty()) return false;
  const std::string_view t = without_spaces(cell);
  const bool suspicious =
      cell[0] == '\t' || cell[0] == '\r' || (!t.empty() && formula_sign(first_char(t)));
  if (!suspicious) return false;
  if (plain_number(t)) return false;
  // t cannot be empty here: the cell began with a tab or CR, or with a sign after its spaces. A
  // leading =, @, full-width sign, tab or CR has no harmless form left and is guarded at once.
  if (t[0] != '-' && t[0] != '+') return true;
  const std::string_view r = t.substr(1);
  // A sign, then digits and spaces: -12 500.
  if (!r.empty() && ascii_digit(r[0]) &&
      all_of(r, [](char32_t c) { return ascii_digit(c) || c == ' '; }))
    return false;
  // A signed amount with any grouping: -12.5.1, -$12.
  const std::string_view amount = without_currency(r);
  // Looser than plain_number, which refuses the second stop in -12.5.1. A digit is required at
  // both ends, so -$12.5, with its trailing comma is still guarded.
  if (!amount.empty() && ascii_digit(amount.front()) && ascii_digit(amount.back()) &&
      all_of(amount, [](char32_t c) { return ascii_digit(c) || c == ',' || c == '.'; }))
    return false;
  // A dash, a space and words: a list item such as "- buy milk.".
  if (t[0] == '-' && r.starts_with(' ')) {
    // The first word must be all letters and the rest wordish: - buy milk. passes, while - buy (2)
    // is guarded for its bracket.
    const auto words = support::words(r);
    if (!words.empty() && all_of(words.front(), letter) && all_of(r, wordish)) return false;
  }
  return true;
}

// Stricter than risky_start on dashes: in x;- buy milk the word after the sign is empty, which is
// no plain number, so the segment is risky. In x;-5 apples the word is 5 and the tail is words, so
// it is not.
bool risky_segment(std::string_view segment) {
  const std::string_view s = without_spaces(segment);
  if (s.empty()) return false;
  const auto first = support::decode_utf8(s, 0);
  if (!formula_sign(first.code_point)) return false;
  const char32_t c = first.code_point;
  if (c == '=' || c == '@' || c == U'\uFF1D' || c == U'\uFF20') return true;
  const std::string_view rest = s.substr(first.size);
  const auto space = rest.find(' ');
  const std::string_view word = rest.substr(0, space);
  const std::string_view tail =
      space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  // plain_number takes a sign of its own, so --5 would leave the word -5 and pass. The last two
  // tests refuse it.
  return !plain_number(word) || !all_of(tail, wordish) || word.starts_with('+') ||
         word.starts_with('-');
}

bool needs_guard(std::string_view cell) {
  if (risky_start(cell)) return true;
  std::size_t at = cell.find_first_of(";\t");
  while (at != std::string_view::npos) {
    const auto next = cell.find_first_of(";\t", at + 1);
    // After the last separator the length is npos, which takes the rest. A separator at the very
    // end gives an empty segment, which is not risky.
    const auto length = next == std::string_view::npos ? std::string_view::npos : next - at - 1;
    if (risky_segment(cell.substr(at + 1, length))) return true;
    at = next;
  }
  return false;
}

std::string_view certainty(kernel::RowKind kind) {
  switch (kind) {
    case kernel::RowKind::RESOLVED:
      return "settled";
    case kernel::RowKind::TIED:
      return "equal";
    case kernel::RowKind::UNRESOLVED:
      return "unresolved";
    case kernel::RowKind::CONFLICTED:
      break;
  }
  return "contradictory";
}

const store::model::AttributeValue* attribute(const store::Candidate& c, std::string_view key) {
  for (const auto& [k, v] : c.attributes)
    if (k == key) return &v;
  return nullptr;
}

// One candidate's line; `row` is none for a candidate no row placed.
std::string candidate_line(const store::Candidate& c, const kernel::RankRow* row,
                           std::span<const std::string> keys,
                           std::span<const std::string> headings) {
  std::vector<std::string> cells;
  // Nine fixed columns surround the attributes, five before and four after, in the order of the
  // header in ranking_csv.
  cells.reserve(keys.size() + 9);
  if (row) {
    cells.push_back(row->from == row->to ? fmt::format("{}", row->from)
                                         : fmt::format("{}-{}", row->from, row->to));
    cells.emplace_back(certainty(row->kind));
  } else {
    cells.emplace_back();
    cells.emplace_back("never compared");
  }
  cells.push_back(c.title);
  cells.push_back(c.subtitle.value_or(""));
  cells.emplace_back(store::display_name(c.status));
  std::vector<std::string> unverified_keys, read_from;
  support::json::Writer evidence;
  evidence.begin_array();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto* value = attribute(c, keys[k]);
    if (!value) {
      // An empty cell keeps the later columns under their headings.
      cells.emplace_back();
      continue;
    }
    cells.push_back(words_of(*value));
    // A value the user has overridden is shown, but adds nothing to the unverified, read_from or
    // evidence columns.
    if (value->user_override) continue;
    if (unverified(*value)) unverified_keys.push_back(headings[k]);
    if (value->provenance)
      read_from.push_back(fmt::format("{}: {}", headings[k],
                                      provenance_locator(*value->provenance, value->source_ref)));
    else if (value->source_ref)
      read_from.push_back(fmt::format("{}: {}", headings[k], *value->source_ref));
    if (value->provenance) {
      evidence.begin_object().key("evidence");
      evidence.value(provenance_record(*value->provenance, value->source_ref));
      evidence.key("field").string(keys[k]).end_object();
    }
  }
  evidence.end_array();
  cells.push_back(c.notes);
  // Two or more entries bring in a semicolon, so csv_row quotes the cell and checks each later
  // entry as a segment.
  cells.push_back(fmt::format("{}", fmt::join(unverified_keys, "; ")));
  cells.push_back(fmt::format("{}", fmt::join(read_from, "; ")));
  cells.push_back(evidence.take());
  return csv_row(cells);
}

}  // namespace

// The sign must precede the currency: -$12 passes, $-12 does not. Commas are not checked for
// groups of three, but none may follow the stop, so 1.234,50 is refused.
bool plain_number(std::string_view text) {
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  text = without_currency(text);
  if (text.empty() || !ascii_digit(text[0])) return false;
  bool stop = false;
  for (const char c : text.substr(1)) {
    if (c == '.') {
      if (stop) return false;
      stop = true;
    } else if (c == ',') {
      if (stop) return false;
    } else if (!ascii_digit(c)) {
      return false;
    }
  }
  return true;
}

std::string csv_row(std::span<const std::string> cells) {
  std::string line;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k != 0) line += ',';
    const std::string& cell = cells[k];
    const bool guard = needs_guard(cell);
    const std::string_view guarded_prefix = guard ? "'" : "";
    if (cell.find_first_of("\t\n\r\",;") == std::string::npos) {
      line.append(guarded_prefix).append(cell);
      continue;
    }
    // The apostrophe goes inside the quotes, so it is part of the cell: =1;"a" becomes
    // "'=1;""a""".
    line.append("\"").append(guarded_prefix);
    for (const char c : cell) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += '\n';
  return line;
}

std::string ranking_csv(const ExportInput& input) {
  const Ordered order = input.ordered();
  std::vector<const store::Candidate*> lines;
  lines.reserve(order.ranked.size() + order.unranked.size());
  for (const auto& [row, c] : order.ranked) lines.push_back(c);
  lines.insert(lines.end(), order.unranked.begin(), order.unranked.end());
  // Keys come from ranked and unranked candidates together, so all lines share the same columns.
  // headings runs parallel to keys, and candidate_line uses one index for both.
  const std::vector<std::string> keys = attribute_keys(lines);
  std::vector<std::string> headings;
  for (const std::string& key : keys) headings.push_back(humanise(key));

  std::vector<std::string> header{"position", "certainty", "title", "subtitle", "stage"};
  header.insert(header.end(), headings.begin(), headings.end());
  for (const char* last : {"notes", "unverified_fields", "read_from", "evidence_data"})
    header.emplace_back(last);
  std::string out = csv_row(header);
  for (const auto& [row, c] : order.ranked) out += candidate_line(*c, row, keys, headings);
  for (const store::Candidate* c : order.unranked)
    out += candidate_line(*c, nullptr, keys, headings);
  return out;
}

}  // namespace parimonde::exporting

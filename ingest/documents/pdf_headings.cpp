/*
 * Puts heading marks before lines of page text, judging by type size. The layout gives the sizes
 * and the page text gives the lines to be marked; the two are matched by a normalised key and by
 * the how-manieth line with that key on the page it is. The body size is found first, then the
 * heading lines, the sizes that form levels, the title, and a depth for each heading. Without a
 * body size, a level or a title the pages stay exactly as they were.
 */
#include "ingest/documents/pdf_headings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ingest/documents/pdf_words.hpp"
#include "ingest/documents/word_headings.hpp"
#include "support/case_mapping.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {
namespace {

bool has_letter(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT gives a negative value for malformed bytes and moves on, so they are passed over.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  }
  return false;
}

// The body size: the median of the line sizes, each line weighing its characters, at most
// 200. The upper middle value for an even count.
std::optional<double> body_size(const std::vector<std::vector<PdfLine>>& layout) {
  std::vector<std::pair<double, std::uint64_t>> sample;
  std::uint64_t total = 0;
  for (const auto& page : layout)
    for (const auto& line : page) {
      const double m = line.mean_size();
      const std::uint64_t weight = std::min<std::uint64_t>(line.chars, 200);
      // Dropping sizes that are not finite also keeps NaN out of the sort, which needs a proper
      // order.
      if (!std::isfinite(m) || m <= 0 || weight == 0) continue;
      sample.emplace_back(m, weight);
      total += weight;
    }
  if (sample.empty()) return std::nullopt;
  std::ranges::sort(sample, {}, &std::pair<double, std::uint64_t>::first);
  // Walks the sorted sizes until half the total weight is used up. With 60 characters at size 10
  // and 10 at size 20 the index is 35, which is below 60, so the body size is 10.
  std::uint64_t index = total / 2;
  for (const auto& [m, weight] : sample) {
    if (index < weight) return m;
    index -= weight;
  }
  return sample.back().first;
}

// Page text lines: split at "\n" with a "\r" before it dropped; a last piece without "\n"
// counts when it is not empty.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The lines are views into `text` and last only as long as it does.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

using Depths = std::unordered_map<std::string_view, std::map<std::uint64_t, std::uint64_t>>;
using Counts = std::unordered_map<std::string_view, std::uint64_t>;

// Rebuilds one page with a line feed after every line, even where no heading is marked. `depths`
// maps a key to occurrence numbers and their depths.
std::string marked(std::string_view text, const Depths& depths, const Counts& layout_counts) {
  const auto lines = text_lines(text);
  if (depths.empty()) {
    std::string out;
    out.reserve(text.size() + 1);
    for (auto line : lines) (out += line) += '\n';
    return out;
  }
  std::vector<std::string> keys;
  Counts text_counts;
  // Needed for more than speed: `text_counts` holds views into these strings, and a growing vector
  // would move short strings and leave the views dangling.
  keys.reserve(lines.size());
  for (auto line : lines) {
    keys.push_back(pdf_line_key(line));
    if (depths.contains(keys.back())) ++text_counts[keys.back()];
  }
  std::string out;
  out.reserve(text.size() + 16);
  Counts seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto found = depths.find(keys[i]);
    if (found != depths.end()) {
      const std::uint64_t n = seen[keys[i]]++;
      const auto laid = layout_counts.find(keys[i]);
      // Occurrence numbers can be trusted to mean the same line only if layout and text hold the
      // key equally often. If "Summary" is there twice in both and only the second is large, only
      // the second is marked.
      const bool same = laid != layout_counts.end() && laid->second == text_counts[keys[i]];
      std::optional<std::uint64_t> depth;
      if (same) {
        if (auto at = found->second.find(n); at != found->second.end()) depth = at->second;
      } else {
        // With differing counts every occurrence gets the smallest depth recorded for the key.
        for (const auto& [occurrence, d] : found->second) depth = std::min(depth.value_or(d), d);
      }
      if (depth) {
        out += heading_marks(*depth);
        out += ' ';
      }
    }
    out += lines[i];
    out += '\n';
  }
  return out;
}

}  // namespace

// Lets lines match despite case and spacing: "  Part\t II " becomes "part ii". A gap is written
// only when something follows it, so no space is left at either end. Malformed bytes are copied as
// they are.
std::string pdf_line_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  bool ascii = true, gap = false;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    bool space;
    if (s[i] < 0x80) {
      const char c = static_cast<char>(s[i++]);
      space = c == ' ' || (c >= '\t' && c <= '\r');
      if (!space) {
        if (gap && !key.empty()) key += ' ';
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
    } else {
      ascii = false;
      UChar32 c;
      U8_NEXT(s, i, length, c);
      space = c >= 0 && u_isUWhiteSpace(c);
      if (!space) {
        if (gap && !key.empty()) key += ' ';
        key.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
      }
    }
    gap = space;
  }
  if (ascii) return key;
  // ASCII letters were lowered on the way; the costlier Unicode mapping runs only if another
  // character was met.
  return support::lower(key);
}

bool pdf_heading_line(const PdfLine& line, double body) {
  // Written as a negation so that a NaN size is refused too. For a body size of 10 a line needs
  // about 11.4.
  if (!(line.mean_size() >= 1.14 * body)) return false;
  const auto text = support::trim_white(line.text);
  const auto count = support::words(text).size();
  if (count < 1 || count > 14) return false;
  if (text.empty() || code_points(text) > 120) return false;
  if (!has_letter(text)) return false;
  const char last = text.back();
  return last != ',' && last != '.' && last != ':' && last != ';';
}

// Groups sizes by half units, so that tiny differences do not make separate levels: 14.2 gives 28,
// 14.3 gives 29. The limits are checked before the cast, which is undefined for values out of
// range.
std::int32_t pdf_size_class(double mean_size) {
  const double doubled = std::round(2 * mean_size);
  if (std::isnan(doubled)) return 0;
  if (doubled >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (doubled <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(doubled);
}

void preserve_pdf_headings(std::vector<std::string>& pages,
                           const std::vector<std::vector<PdfLine>>& layout) {
  if (pages.size() != layout.size()) return;
  const auto body = body_size(layout);
  if (!body) return;

  // The keys are all made before any view of them is taken.
  std::vector<std::vector<std::string>> keys(layout.size());
  std::size_t lines = 0;
  for (std::size_t p = 0; p < layout.size(); ++p) {
    keys[p].reserve(layout[p].size());
    for (const auto& line : layout[p]) keys[p].push_back(pdf_line_key(line.text));
    lines += layout[p].size();
  }
  Counts document_counts;
  document_counts.reserve(lines);
  for (const auto& page : keys)
    for (const auto& key : page) ++document_counts[key];

  std::vector<std::vector<bool>> headings(layout.size());
  for (std::size_t p = 0; p < layout.size(); ++p)
    for (const auto& line : layout[p]) headings[p].push_back(pdf_heading_line(line, *body));
  auto heading = [&](std::size_t p, std::size_t i) { return headings[p][i]; };
  auto size_class = [&](std::size_t p, std::size_t i) {
    return pdf_size_class(layout[p][i].mean_size());
  };

  // Only keys found once in the whole document help to form a level, which keeps running headers
  // from creating one. Such repeated lines can still be marked later if their size matches a
  // level.
  std::map<std::int32_t, std::set<std::string_view>> candidates;
  for (std::size_t p = 0; p < layout.size(); ++p)
    for (std::size_t i = 0; i < layout[p].size(); ++i)
      if (heading(p, i) && document_counts[keys[p][i]] == 1)
        candidates[size_class(p, i)].insert(keys[p][i]);
  // A size becomes a level only with at least two different lines.
  std::vector<std::int32_t> levels;  // largest first
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (it->second.size() >= 2) levels.push_back(it->first);
  if (levels.empty()) return;
  const std::int32_t top = levels.front();

  // The title is the first heading larger than every level, so its own size has not qualified as
  // one.
  std::optional<std::pair<std::size_t, std::size_t>> title;
  for (std::size_t p = 0; p < layout.size() && !title; ++p)
    for (std::size_t i = 0; i < layout[p].size() && !title; ++i)
      if (heading(p, i) && size_class(p, i) > top) title = {{p, i}};
  if (!title) return;

  std::vector<Counts> layout_counts(layout.size());
  // Filled only for pages with a heading; the loops below look up no other page here.
  std::vector<std::vector<std::uint64_t>> occurrence(layout.size());
  for (std::size_t p = 0; p < layout.size(); ++p)
    if (std::ranges::find(headings[p], true) != headings[p].end())
      for (const auto& key : keys[p]) occurrence[p].push_back(layout_counts[p][key]++);

  std::vector<Depths> depths(layout.size());
  const auto [tp, ti] = *title;
  depths[tp][keys[tp][ti]][occurrence[tp][ti]] = 1;
  for (std::size_t p = 0; p < layout.size(); ++p)
    for (std::size_t i = 0; i < layout[p].size(); ++i) {
      if ((p == tp && i == ti) || !heading(p, i)) continue;
      const auto at = std::ranges::find(levels, size_class(p, i));
      // A heading whose size is no level stays unmarked, including any other line above the top
      // level.
      if (at == levels.end()) continue;
      const auto lower = static_cast<std::uint64_t>(at - levels.begin());
      // Levels 0, 1, 2, 3 and 4 get depths 2, 3, 4, 5 and 6, and smaller sizes stay at 6. Level 0
      // is handled apart because the unsigned `lower - 1` would wrap.
      depths[p][keys[p][i]][occurrence[p][i]] =
          lower == 0 ? 2 : std::min<std::uint64_t>(lower - 1, 3) + 3;
    }

  for (std::size_t p = 0; p < pages.size(); ++p)
    pages[p] = marked(pages[p], depths[p], layout_counts[p]);
}

}  // namespace parimonde::ingest

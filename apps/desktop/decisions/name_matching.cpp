/*
 * Splits text into lower-cased words and picks the one name whose words best fit a file path.
 * owner_of breaks the path into stem and folder words, splits the names the same way, and scores
 * them in two passes: names present in full, then shared runs only if the first pass scored none.
 * Both passes fill one score vector, index for index with the names, which single_best turns into
 * a pointer or nullptr.
 */
#include "apps/desktop/decisions/name_matching.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace parimonde::desktop::decisions {
namespace {

using Words = std::vector<std::string>;

// Words first, then bytes; compared lexicographically.
using Score = std::pair<std::size_t, std::size_t>;

// The number test covers the whole N category, so "²" and "Ⅷ" belong to words just as decimal
// digits do.
bool in_word(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

// The caller keeps from + n within w.size(); nothing here checks it.
std::size_t bytes_of(const Words& w, std::size_t from, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t k = from; k < from + n; ++k) total += w[k].size();
  return total;
}

bool is_ordinary(const std::filesystem::path& component) {
  const std::string s = component.string();
  return !s.empty() && s != "." && s != ".." && component != component.root_path();
}

// The file name without its extension; a name whose only "." leads it is kept whole.
std::string_view stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

struct PathWords {
  Words stem;
  std::vector<Words> folders;  // outermost first; a folder named with punctuation alone is empty
};

PathWords path_words(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& c : path) {
    if (!c.empty()) parts.push_back(c);  // a trailing separator leaves an empty component
  }
  PathWords out;
  if (parts.empty()) return out;
  // stem_of returns a view into the temporary string, which lives only to the end of this
  // statement; name_words copies the words out before then.
  if (is_ordinary(parts.back())) out.stem = name_words(stem_of(parts.back().string()));
  parts.pop_back();
  for (const auto& c : parts) {
    if (is_ordinary(c)) out.folders.push_back(name_words(c.string()));
  }
  return out;
}

bool occurs_as_run(const Words& w, const Words& in) {
  // An empty w would be found in any non-empty list, so owner_of skips names without words first.
  return std::search(in.begin(), in.end(), w.begin(), w.end()) != in.end();
}

// "1" and "12" begin one another, "1" and "2" do not; equal words are excluded.
bool begins_one_another(const std::string& a, const std::string& b) {
  return a != b && (a.starts_with(b) || b.starts_with(a));
}

// The longest run shared by `w` and `l`, as (words, greatest bytes of an accepted run);
// (0, 0) when nothing is shared or every longest run is a near miss.
Score shared_run(const Words& w, const Words& l) {
  for (std::size_t n = std::min(w.size(), l.size()); n >= 1; --n) {
    bool any = false;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i + n <= w.size(); ++i) {
      for (std::size_t j = 0; j + n <= l.size(); ++j) {
        if (!std::equal(w.begin() + i, w.begin() + i + n, l.begin() + j)) continue;
        any = true;
        const bool near_before = i > 0 && j > 0 && begins_one_another(w[i - 1], l[j - 1]);
        const bool near_after =
            i + n < w.size() && j + n < l.size() && begins_one_another(w[i + n], l[j + n]);
        if (near_before || near_after) continue;
        best = std::max(best.value_or(0), bytes_of(w, i, n));
      }
    }
    // The longest shared length settles it, and shorter runs are not tried. "room 1" against "room
    // 12" shares "room", but "1" begins "12", so the result is (0, 0).
    if (any) return best ? Score{n, *best} : Score{0, 0};
  }
  return {0, 0};
}

// The single entry with the greatest score, nullptr on a tie or when none scored.
const std::string* single_best(std::span<const std::string> names,
                               const std::vector<std::optional<Score>>& scores) {
  const std::string* owner = nullptr;
  std::optional<Score> top;
  bool tied = false;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!scores[k]) continue;
    // A strictly greater score also clears an earlier tie: (1, 4), (1, 4), (2, 7) gives the third
    // name.
    if (!top || *scores[k] > *top) {
      top = scores[k];
      owner = &names[k];
      tied = false;
    } else if (*scores[k] == *top) {
      tied = true;
    }
  }
  return tied ? nullptr : owner;
}

}  // namespace

std::vector<std::string> name_words(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the words the same whatever language the system is set to.
  s.toLower(icu::Locale::getRoot());
  Words out;
  std::string word;
  const auto flush = [&](int32_t from, int32_t to) {
    if (to <= from) return;
    word.clear();
    // toUTF8String appends, hence the clear above.
    s.tempSubStringBetween(from, to).toUTF8String(word);
    out.push_back(word);
  };
  int32_t start = 0;
  int32_t at = 0;
  while (at < s.length()) {
    const UChar32 c = s.char32At(at);
    // Steps over a whole code point, so a surrogate pair is never split.
    const int32_t next = s.moveIndex32(at, 1);
    if (!in_word(c)) {
      flush(start, at);
      start = next;
    }
    at = next;
  }
  // Text that ends inside a word has no separator to flush it.
  flush(start, at);
  return out;
}

const std::string* owner_of(const std::filesystem::path& path, std::span<const std::string> names) {
  const PathWords pw = path_words(path);
  std::vector<Words> entries;
  entries.reserve(names.size());
  for (const auto& name : names) entries.push_back(name_words(name));

  std::vector<std::optional<Score>> scores(names.size());
  bool any = false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Words& w = entries[k];
    if (w.empty()) continue;
    const bool qualifies = occurs_as_run(w, pw.stem) ||
                           std::find(pw.folders.begin(), pw.folders.end(), w) != pw.folders.end();
    if (!qualifies) continue;
    // For "old mill 3.pdf", "Mill" scores (1, 4) and "Old Mill" (2, 7), so the longer name wins.
    scores[k] = Score{w.size(), bytes_of(w, 0, w.size())};
    any = true;
  }
  // A tie between full names ends here with nullptr; the second pass does not break it.
  if (any) return single_best(names, scores);

  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Words& w = entries[k];
    if (w.empty()) continue;
    Score best = shared_run(w, pw.stem);
    for (const auto& folder : pw.folders) best = std::max(best, shared_run(w, folder));
    // A zero score stays unset, otherwise a lone name sharing nothing would win.
    if (best.first > 0) scores[k] = best;
  }
  return single_best(names, scores);
}

}  // namespace parimonde::desktop::decisions

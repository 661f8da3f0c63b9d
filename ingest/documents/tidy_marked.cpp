/*
 * Rebuilds the text line by line while two cursors walk the sorted marks: next passes the marks of
 * each line read, and pending trails behind over those met in blank lines until a kept line gives
 * them a place.
 */
#include "ingest/documents/tidy_marked.hpp"
#include "support/white_space.hpp"

#include <algorithm>

namespace parimonde::ingest {
namespace {

bool all_space(std::string_view line) { return support::trim_end_white(line).empty(); }

}  // namespace

Tidied tidy_marked(std::string_view raw, std::span<const std::uint64_t> marks) {
  Tidied out;
  // The result never outgrows this: a double break stands for at least two raw ones, and only the
  // last "\n" may be new.
  out.text.reserve(raw.size() + 1);
  out.places.assign(marks.size(), 0);
  std::size_t next = 0;     // the first mark without a place
  std::size_t pending = 0;  // marks from `pending` to `next` wait for the next kept line
  bool blank_since = false;
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto nl = raw.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? raw.size() : nl;
    const std::size_t past = nl == std::string_view::npos ? raw.size() : nl + 1;
    const std::string_view line = support::trim_end_white(raw.substr(start, end - start));
    if (all_space(line)) {
      blank_since = true;
      while (next < marks.size() && marks[next] < past) ++next;
    } else {
      if (!out.text.empty()) out.text += blank_since ? "\n\n" : "\n";
      const std::uint64_t here = out.text.size();
      for (; pending < next; ++pending) out.places[pending] = here;
      // With raw "ab  \n\ncd" and marks 3, 5 and 7, the places are 2 (cut to the kept length), 4
      // (moved to "cd") and 5.
      for (; next < marks.size() && marks[next] < past; ++next) {
        const std::uint64_t into = marks[next] > start ? marks[next] - start : 0;
        out.places[next] = here + std::min<std::uint64_t>(into, line.size());
      }
      pending = next;
      out.text += line;
      blank_since = false;
    }
    start = past;
  }
  out.text += '\n';
  for (; pending < marks.size(); ++pending) out.places[pending] = out.text.size();
  return out;
}

}  // namespace parimonde::ingest

/*
 * Walks the blocks cut from a document's text and gives each one an identifier, its owners and its
 * provenance. A block's line numbers are first turned into byte offsets, which then serve both to
 * find the recognised regions it overlaps and to cut its quote and context. The occurrence counts
 * and the page pictures already stored live across the whole loop, so the order of the blocks
 * decides the identifiers of repeated text.
 */
#include "apps/desktop/importing/document_blocks.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

#include "apps/desktop/importing/digest.hpp"
#include "apps/desktop/importing/pictures.hpp"
#include "ingest/kinds.hpp"
#include "interpret/blocks.hpp"
#include "interpret/read.hpp"

namespace parimonde::desktop::importing {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// UTF-8 continuation bytes have the form 10xxxxxx; a cut just before one would split a character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string before_context(std::string_view s) {
  if (s.size() <= kBlockContext) return std::string(s);
  // The cut then moves forward, not back, so a character that straddles the limit is dropped and
  // the context does not grow past it.
  std::size_t from = s.size() - kBlockContext;
  while (from < s.size() && continuation(s[from])) ++from;
  return std::string(kEllipsis) + std::string(s.substr(from));
}

std::string after_context(std::string_view s) {
  if (s.size() <= kBlockContext) return std::string(s);
  std::size_t to = kBlockContext;
  while (to < s.size() && continuation(s[to])) ++to;
  return std::string(s.substr(0, to)) + std::string(kEllipsis);
}

// The byte offsets at which the lines of `text` start.
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> out{0};
  // A final line feed adds a start equal to the text's size: "a\nb\n" gives 0, 2 and 4.
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    out.push_back(i + 1);
  return out;
}

// What the regions a block overlaps say about it.
struct Seen {
  std::optional<std::uint64_t> page;
  std::optional<std::array<float, 4>> rect;  // x0, y0, x1, y1
  std::optional<std::array<float, 2>> size;
  std::optional<float> confidence;
};

// The first overlapping region in list order fixes the page, and regions on other pages are then
// passed over, so rectangles from two pages are not united.
Seen regions_over(const std::vector<ingest::Region>& regions, std::size_t start, std::size_t end) {
  Seen seen;
  for (const ingest::Region& r : regions) {
    // Spans are half-open, and an empty one counts as one byte long: a region 5..5 is taken as
    // 5..6 and so touches a block that starts at 5.
    const bool overlaps = r.start < std::max<std::uint64_t>(start + 1, end) &&
                          start < std::max<std::uint64_t>(r.start + 1, r.end);
    if (!overlaps || (seen.page && *seen.page != r.page)) continue;
    seen.page = r.page;
    if (r.rect) {
      const auto& [x, y, w, h] = *r.rect;
      if (!seen.rect) {
        seen.rect = std::array<float, 4>{x, y, x + w, y + h};
      } else {
        // Regions give x, y, width and height, but corners are easier to unite: (10, 10, 20, 5)
        // and (25, 12, 10, 5) become the corners (10, 10) and (35, 17).
        auto& u = *seen.rect;
        u = {std::min(u[0], x), std::min(u[1], y), std::max(u[2], x + w), std::max(u[3], y + h)};
      }
    }
    if (!seen.size && r.size) seen.size = r.size;
    // The first confidence found starts the minimum and regions without one leave it alone: 0.9,
    // none, 0.7 gives 0.7.
    if (r.confidence)
      seen.confidence = std::min(seen.confidence.value_or(*r.confidence), *r.confidence);
  }
  return seen;
}

// Needs both a rectangle and a page size above zero, since the size is the divisor.
std::optional<store::model::FocalRegion> fractions(const Seen& seen) {
  if (!seen.rect || !seen.size || (*seen.size)[0] <= 0 || (*seen.size)[1] <= 0) return std::nullopt;
  const auto& [x0, y0, x1, y1] = *seen.rect;
  const auto& [width, height] = *seen.size;
  const float x = std::clamp(x0 / width, 0.0f, 1.0f);
  const float y = std::clamp(y0 / height, 0.0f, 1.0f);
  // The width may only fill what is left to the right of x, and the height what is left below y:
  // on a page 100 wide, corners at 80 and 130 give x 0.8 and width 0.2, not 0.5.
  return store::model::FocalRegion{x, y, std::clamp((x1 - x0) / width, 0.0f, 1.0f - x),
                                   std::clamp((y1 - y0) / height, 0.0f, 1.0f - y)};
}

// Where the block's own words stand in its segment. Blocks are cut from this very text, so
// they are always found; an empty block quotes nothing.
std::optional<std::size_t> quote_at(std::string_view segment, std::string_view words) {
  if (words.empty()) return std::nullopt;
  const std::size_t p = segment.find(words);
  if (p == std::string_view::npos) return std::nullopt;
  return p;
}

// Stores the largest picture of each page once per document.
class PagePictures {
 public:
  PagePictures(const std::vector<ingest::Inline>& inline_pictures,
               const std::optional<std::filesystem::path>& folder)
      : pictures_(inline_pictures), folder_(folder) {}

  std::optional<std::string> of_page(std::uint64_t page) {
    if (!folder_) return std::nullopt;
    const auto known = stored_.find(page);
    if (known != stored_.end()) return known->second;
    // Largest means most bytes, and of two equal ones the later wins.
    const ingest::Inline* best = nullptr;
    for (const auto& p : pictures_)
      if (p.page == page && (best == nullptr || p.bytes.size() >= best->bytes.size())) best = &p;
    auto path = best ? write_picture(*folder_, *best) : std::nullopt;
    // A missing or failed picture is remembered as well, so a page with many blocks is tried only
    // once.
    stored_.emplace(page, path);
    return path;
  }

 private:
  // Both members refer to the caller's objects, which must outlive this one.
  const std::vector<ingest::Inline>& pictures_;
  const std::optional<std::filesystem::path>& folder_;
  std::map<std::uint64_t, std::optional<std::string>> stored_;
};

}  // namespace

std::vector<ReadBlock> read_blocks(std::string_view document, std::string_view decision,
                                   const ingest::Opened& opened,
                                   std::span<const interpret::Proposed> proposals,
                                   const std::optional<std::filesystem::path>& pictures) {
  const std::string_view text = opened.text;
  const auto blocks = interpret::blocks(text);
  const auto starts = line_starts(text);
  std::vector<std::string> names;
  // Maps a block label to the proposals that list it. `names` is filled in the same loop, so an
  // index into it is also an index into the proposals.
  std::map<std::string, std::vector<std::size_t>, std::less<>> claimed;
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    names.push_back(proposals[i].name);
    for (const auto& label : proposals[i].texts) claimed[label].push_back(i);
  }
  const std::string document_key = joined_digest({decision, document}).substr(0, 16);
  const bool is_picture =
      ingest::kind_of(std::filesystem::path(std::string(document))) == ingest::FileKind::Image;
  PagePictures page_pictures(opened.inline_pictures, pictures);
  std::map<std::string, std::uint64_t, std::less<>> occurrences;
  std::vector<ReadBlock> out;
  out.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const interpret::Block& b = blocks[i];
    // The count is read before it is raised, so the first copy of a text gets 0 and the second
    // gets 1.
    const std::uint64_t occurrence = occurrences[b.text]++;
    ReadBlock read;
    if (const auto listed = claimed.find(b.id); listed != claimed.end())
      read.owners = listed->second;
    // A passage that names only one proposal gains no owner from that. Proposals already listed by
    // label are not added twice.
    if (const auto named = interpret::read::about(b.text, names); named.size() >= 2) {
      for (const std::size_t n : named)
        if (std::find(read.owners.begin(), read.owners.end(), n) == read.owners.end())
          read.owners.push_back(n);
    }
    std::sort(read.owners.begin(), read.owners.end());

    // Lines are numbered from 1, so a line_start of 0 is treated as the first line.
    const std::uint64_t first = std::max<std::uint64_t>(b.line_start, 1);
    const std::size_t start = first <= starts.size() ? starts[first - 1] : 0;
    const std::size_t end = b.line_end == 0              ? 0
                            : b.line_end < starts.size() ? starts[b.line_end] - 1
                                                         : text.size();
    // Keeps the length below from wrapping round when the end comes before the start.
    const std::size_t segment_end = std::max(start, end);
    const std::string_view segment = text.substr(start, segment_end - start);

    const Seen seen = regions_over(opened.regions, start, segment_end);
    store::model::Provenance provenance{std::string(document), {}, seen.page, {}, {}, {}, {}};
    if (const auto p = quote_at(segment, b.text)) {
      provenance.span.before = before_context(text.substr(0, start + *p));
      provenance.span.quote = segment.substr(*p, b.text.size());
      provenance.span.after = after_context(text.substr(start + *p + b.text.size()));
    } else {
      // With nothing to quote, the context is split at the segment's end, so the segment itself
      // falls into `before`.
      provenance.span.before = before_context(text.substr(0, segment_end));
      provenance.span.after = after_context(text.substr(segment_end));
    }
    // A confidence is only taken from a region that has already set the page, so `seen.page` holds
    // a value in here.
    if (seen.confidence) {
      provenance.confidence = seen.confidence;
      provenance.rect = fractions(seen);
      provenance.picture =
          is_picture ? std::optional(std::string(document)) : page_pictures.of_page(*seen.page);
    }
    read.block = {
        fmt::format("{}:{}:{}", document_key, joined_digest({b.text}).substr(0, 16), occurrence),
        std::string(document),
        i,
        b.line_start,
        b.line_end,
        b.text,
        std::move(provenance)};
    out.push_back(std::move(read));
  }
  return out;
}

}  // namespace parimonde::desktop::importing

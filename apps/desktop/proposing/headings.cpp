/*
 * Reads candidate records out of a document's headings. The first heading is taken as the title,
 * the headings one level below it each start a record, and the record runs to the next such
 * heading or to the end of the title's section. Names are then matched against a list given by the
 * caller: matching records take the listed name, records of the same name are merged, and listed
 * names without a record get an empty one.
 */
#include "apps/desktop/proposing/headings.hpp"

#include <algorithm>

#include "apps/desktop/decisions/name_matching.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::proposing {
namespace {

// Changes A to Z only. Other bytes, including those of accented letters in UTF-8, pass unchanged,
// so same_name() treats é and É as different.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `run` stands as one contiguous run within `words`.
bool contains_run(const std::vector<std::string>& words, const std::vector<std::string>& run) {
  // An empty run has to be refused here, because std::search finds an empty sequence in anything
  // and a listed name without words would match every title.
  if (run.empty() || run.size() > words.size()) return false;
  return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

std::string joined(std::span<const interpret::Block> blocks, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += "\n\n";
    out += blocks[i].text;
  }
  return out;
}

}  // namespace

std::optional<Heading> heading(std::string_view text) {
  text = support::trim_white(text);
  if (text.empty() || text.find('\n') != std::string_view::npos) return std::nullopt;
  // A text made only of # has no other character to find; the minimum turns that "not found" into
  // the text's length, so the rest is empty and is refused below.
  const std::size_t marks = std::min(text.find_first_not_of('#'), text.size());
  if (marks == 0) return std::nullopt;
  const std::string_view rest = text.substr(marks);
  // The text is trimmed, so the rest's first character is white space exactly when
  // trimming it shortens it.
  if (rest.empty() || support::trim_white(rest).size() == rest.size()) return std::nullopt;
  // Closing marks are dropped with the space before them: "## Plan B ##" has 2 marks, leaves "Plan
  // B ##", then "Plan B " and finally "Plan B". A title of marks alone ends up empty and is no
  // heading.
  std::string_view title = support::trim_white(rest);
  while (!title.empty() && title.back() == '#') title.remove_suffix(1);
  title = support::trim_end_white(title);
  if (title.empty()) return std::nullopt;
  return Heading{marks, std::string(title)};
}

bool same_name(std::string_view a, std::string_view b) {
  a = support::trim_white(a);
  b = support::trim_white(b);
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Picks the listed name whose words stand together in the title, preferring the one with the most
// words, so a longer name beats a shorter one it contains. On a tie the later entry wins, since
// only a smaller count is skipped. Gives an index into `listed`, or nothing.
std::optional<std::size_t> aligned(std::span<const std::string> listed, std::string_view title) {
  const std::vector<std::string> words = decisions::name_words(title);
  std::optional<std::size_t> best;
  std::size_t most = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::vector<std::string> run = decisions::name_words(listed[i]);
    if (!contains_run(words, run) || run.size() < most) continue;
    best = i;
    most = run.size();
  }
  return best;
}

std::expected<std::vector<interpret::Proposed>, std::string_view> document_records(
    std::span<const interpret::Block> blocks, bool from_folder,
    std::span<const std::string> listed) {
  std::vector<std::optional<Heading>> headings;
  headings.reserve(blocks.size());
  for (const interpret::Block& b : blocks) headings.push_back(heading(b.text));

  const auto title = std::ranges::find_if(headings, [](const auto& h) { return h.has_value(); });
  if (title == headings.end()) return std::unexpected(kNoTitle);
  const std::size_t start = static_cast<std::size_t>(title - headings.begin());
  const std::size_t level = (*title)->level;
  std::size_t end = blocks.size();
  // The section ends at the next heading of the title's level or above, so a second title and all
  // that follows it are left out.
  for (std::size_t i = start + 1; i < blocks.size(); ++i)
    if (headings[i] && headings[i]->level <= level) {
      end = i;
      break;
    }
  std::vector<std::size_t> subheadings;
  // Only headings exactly one level down start a record. Under a level 1 title, level 2 headings
  // do, while a level 3 heading stays inside the record around it. Blocks between the title and
  // the first subheading belong to no record.
  for (std::size_t i = start + 1; i < end; ++i)
    if (headings[i] && headings[i]->level == level + 1) subheadings.push_back(i);
  if (subheadings.empty()) return std::unexpected(from_folder ? kNoSubheading : kTwoSubheadings);
  // A folder's document may describe a single candidate, but any other needs at least two.
  if (subheadings.size() == 1 && !from_folder) return std::unexpected(kTwoSubheadings);

  std::vector<interpret::Proposed> records;
  for (std::size_t k = 0; k < subheadings.size(); ++k) {
    const std::size_t from = subheadings[k];
    const std::size_t to = k + 1 < subheadings.size() ? subheadings[k + 1] : end;
    // The range starts at the subheading itself, so its text opens the content and its block is
    // among the record's texts.
    interpret::Proposed record{headings[from]->title, {}, joined(blocks, from, to), {}};
    for (std::size_t i = from; i < to; ++i) record.texts.push_back(blocks[i].id);
    // The listed name is put in before the search for an earlier record, so two headings that
    // align with the same entry are merged.
    if (!listed.empty())
      if (const auto name = aligned(listed, record.name)) record.name = listed[*name];
    const auto earlier = std::ranges::find_if(
        records, [&](const interpret::Proposed& r) { return same_name(r.name, record.name); });
    if (earlier == records.end()) {
      records.push_back(std::move(record));
      continue;
    }
    earlier->texts.insert(earlier->texts.end(), record.texts.begin(), record.texts.end());
    if (!earlier->content.empty() && !record.content.empty()) earlier->content += "\n\n";
    earlier->content += record.content;
  }
  // Names that no heading matched are added after the document's own records, with no texts or
  // content. The search also covers records added by this loop, so a name listed twice is added
  // once.
  for (const std::string& name : listed)
    if (std::ranges::none_of(records,
                             [&](const interpret::Proposed& r) { return same_name(r.name, name); }))
      records.push_back({name, {}, {}, {}});
  return records;
}

}  // namespace parimonde::desktop::proposing

/*
 * Turns the person's choices over a held reading into the records that get written.
 * keep_candidates takes the reading out of Pending, has kept_records build the records and passes
 * them to write_in. Choices arrive as text ids made of two indices, so the readings and their
 * found lists must still be in the order the proposal numbered them. Added names are shared out
 * over the documents first, because assign_passages deals a document's blocks in one pass and
 * needs its full set of names by then. Other readings go through assign, which only filters.
 */
#include "apps/desktop/proposing/keeping.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/proposing/headings.hpp"
#include "interpret/blocks.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::proposing {
namespace {

// Works on plain ASCII whatever the locale: 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Bytes of
// multi-byte UTF-8 characters lie outside A to Z and come back unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Must spell ids exactly as candidacies does in proposal.cpp, since kept ids are compared as text:
// reading 1, record 0 is "1:0".
std::string id_of(std::size_t reading, std::size_t record) {
  return fmt::format("{}:{}", reading, record);
}

// One candidate a document's passages may go to: a kept record (its index in `found`) or
// an added name (no index).
struct Entry {
  std::string name;
  // Without an index the entry takes the blocks that open with its name, whoever the proposal gave
  // them to, and those with no proposed holder that follow.
  std::optional<std::size_t> record;
  std::vector<std::size_t> blocks;  // positions in the document's blocks
};

// The line (from 1) on which byte `place` of `text` stands, and where that line starts.
struct Line {
  std::uint64_t number = 1;
  std::size_t start = 0;
};
Line line_of(std::string_view text, std::uint64_t place) {
  Line line;
  // A place past the end is cut back to the text's size and so lands on the last line.
  const std::size_t end = std::min<std::uint64_t>(place, text.size());
  for (std::size_t i = text.find('\n'); i != std::string_view::npos && i < end;
       i = text.find('\n', i + 1)) {
    ++line.number;
    line.start = i + 1;
  }
  return line;
}

// Which block a picture at `place` stands beside: inside a block when it lies past the start
// of the block's first line; at a block's very start it belongs with the block before, when
// that one has an owner; else the block on its line or the next one (the last when none
// follows). None for a text without blocks.
std::optional<std::size_t> picture_block(std::string_view text,
                                         std::span<const interpret::Block> blocks,
                                         std::span<const std::optional<std::size_t>> owners,
                                         std::uint64_t place) {
  // Also keeps the `blocks.size() - 1` at the end from wrapping round.
  if (blocks.empty()) return std::nullopt;
  const Line line = line_of(text, place);
  const auto covering = std::ranges::find_if(blocks, [&](const interpret::Block& b) {
    return b.line_start <= line.number && line.number <= b.line_end;
  });
  const bool covered = covering != blocks.end();
  const auto at = [&](auto it) { return static_cast<std::size_t>(it - blocks.begin()); };
  if (covered && (line.number > covering->line_start || place > line.start)) return at(covering);
  std::optional<std::size_t> before;
  // Runs through to the end so that the last match, the nearest block above when blocks are in
  // document order, is the one kept.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].line_end < line.number) before = i;
  // The owner is checked here so that a picture between an unclaimed passage and a claimed one can
  // still go to the claimed one below.
  if (before && owners[*before]) return before;
  if (covered) return at(covering);
  const auto next = std::ranges::find_if(
      blocks, [&](const interpret::Block& b) { return b.line_start >= line.number; });
  return next != blocks.end() ? at(next) : blocks.size() - 1;
}

}  // namespace

bool opens_with(std::string_view text, std::string_view name) {
  name = support::trim_white(name);
  // An empty name is a prefix of every text, so without this it would open every block.
  if (name.empty()) return false;
  text = support::trim_start_white(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Trimmed a second time because white space also stands between the marks and the title: "##
  // Pricing plan" becomes "Pricing plan", which the name "pricing" opens.
  text = support::trim_start_white(text);
  return text.size() >= name.size() &&
         std::ranges::equal(text.substr(0, name.size()), name,
                            [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool document_reading(const Reading& r) { return !r.opened.text.empty() && !r.rows; }

std::vector<std::vector<std::string>> place_added(const std::vector<Reading>& readings,
                                                  std::span<const std::string> kept,
                                                  std::span<const std::string> added) {
  // One slot per reading, filled or not, so that callers can index the result by reading.
  std::vector<std::vector<std::string>> out(readings.size());
  std::vector<std::size_t> documents;
  for (std::size_t r = 0; r < readings.size(); ++r)
    if (document_reading(readings[r])) documents.push_back(r);
  if (documents.empty()) return out;
  std::map<std::size_t, std::vector<interpret::Block>> cut;  // blocks cut once per document
  // Cuts a document only when a name is first looked for in it. The returned reference stays valid
  // while other documents are added, because a std::map does not move its elements.
  const auto blocks_of = [&](std::size_t r) -> const std::vector<interpret::Block>& {
    auto [it, fresh] = cut.try_emplace(r);
    if (fresh) it->second = interpret::blocks(readings[r].opened.text);
    return it->second;
  };
  // Starts with the kept names and grows with each accepted one, so one check covers both kinds of
  // repeat. With "Alpha" kept and " alpha ", "Beta", "BETA" typed, only "Beta" is placed.
  std::vector<std::string> taken(kept.begin(), kept.end());
  for (const std::string& typed : added) {
    const std::string name(support::trim_white(typed));
    if (name.empty() ||
        std::ranges::any_of(taken, [&](const std::string& t) { return same_name(t, name); }))
      continue;
    const auto opened = std::ranges::find_if(documents, [&](std::size_t r) {
      return std::ranges::any_of(
          blocks_of(r), [&](const interpret::Block& b) { return opens_with(b.text, name); });
    });
    out[opened != documents.end() ? *opened : documents.front()].push_back(name);
    taken.push_back(name);
  }
  return out;
}

// Copies rather than moves, because the readings are still needed by write_in and for putting them
// back after a failed write.
std::vector<importing::Sourced> assign(const Reading& reading, std::size_t index,
                                       const KeptIds& keep) {
  std::vector<importing::Sourced> out;
  for (std::size_t k = 0; k < reading.found.size(); ++k)
    if (keep.contains(id_of(index, k))) out.push_back(reading.found[k]);
  return out;
}

std::vector<importing::Sourced> assign_passages(const Reading& reading, std::size_t index,
                                                const KeptIds& keep,
                                                std::span<const std::string> added) {
  // A position here is also the position in `out` and the value stored in `owner`, so entries must
  // not be reordered or dropped after this.
  std::vector<Entry> entries;
  // From an index in `found` to one in `entries`; they differ once a record is left out. With only
  // record 2 kept, 2 maps to 0.
  std::map<std::size_t, std::size_t> entry_of_record;
  for (std::size_t k = 0; k < reading.found.size(); ++k)
    if (keep.contains(id_of(index, k))) {
      entry_of_record[k] = entries.size();
      entries.push_back({reading.found[k].proposed.name, k, {}});
    }
  for (const std::string& name : added) entries.push_back({name, std::nullopt, {}});

  // Which record the proposal gave each block to; a later record wins.
  std::map<std::string, std::size_t, std::less<>> proposed_holder;
  for (std::size_t k = 0; k < reading.found.size(); ++k)
    for (const std::string& id : reading.found[k].proposed.texts) proposed_holder[id] = k;

  const std::vector<interpret::Block> blocks = interpret::blocks(reading.opened.text);
  // The entry that received the latest claimed block, which blocks without a kept holder of their
  // own may join.
  std::optional<std::size_t> current;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // The first match wins, and kept records stand before added names, so a kept record is the
    // opener when both fit.
    const auto opener = std::ranges::find_if(
        entries, [&](const Entry& e) { return opens_with(blocks[b].text, e.name); });
    const auto known = proposed_holder.find(blocks[b].id);
    std::optional<std::size_t> holder;  // the kept entry the proposal gave the block to
    if (known != proposed_holder.end())
      if (const auto e = entry_of_record.find(known->second); e != entry_of_record.end())
        holder = e->second;
    // An added name takes the block it opens. Otherwise a kept holder comes first, then the kept
    // record the block opens with, then the current entry. With A and C kept and B left out, B's
    // blocks come after A's and join A. A block the proposal gave to nobody is taken only by an
    // added name, as its opener or as the current entry.
    std::optional<std::size_t> to;
    if (opener != entries.end()) {
      const auto n = static_cast<std::size_t>(opener - entries.begin());
      if (!opener->record)
        to = n;
      else if (known != proposed_holder.end())
        to = holder ? holder : n;
    } else if (known != proposed_holder.end()) {
      to = holder ? holder : current;
    } else if (current && !entries[*current].record) {
      to = current;
    }
    // An unclaimed block leaves `current` as it was, so a later block can still join that entry.
    if (!to) continue;
    entries[*to].blocks.push_back(b);
    current = to;
  }

  const std::string document = support::lossy_text(reading.path);
  std::vector<importing::Sourced> out;
  std::vector<std::optional<std::size_t>> owner(blocks.size());  // the last record holding it
  for (std::size_t e = 0; e < entries.size(); ++e) {
    importing::Sourced record{document, {entries[e].name, {}, {}, {}}, {}, {}, std::nullopt};
    for (const std::size_t b : entries[e].blocks) {
      // Tested before the id is pushed, so the blank line stands only between blocks: "## A" and
      // "text" give "## A\n\ntext".
      if (!record.proposed.texts.empty()) record.proposed.content += "\n\n";
      record.proposed.texts.push_back(blocks[b].id);
      record.proposed.content += blocks[b].text;
      owner[b] = e;
    }
    // The text is rebuilt from the blocks dealt above, while fields and provenance are carried
    // over from the proposal. An added name has neither.
    if (entries[e].record) {
      const importing::Sourced& kept = reading.found[*entries[e].record];
      record.proposed.fields = kept.proposed.fields;
      record.provenance = kept.provenance;
    }
    out.push_back(std::move(record));
  }
  // Runs after all records are built, because picture_block needs the complete owners. A picture
  // whose block belongs to nobody is attached to no record.
  for (const WrittenPicture& picture : reading.written) {
    const auto b = picture_block(reading.opened.text, blocks, owner, picture.place);
    if (b && owner[*b]) out[*owner[*b]].attached.push_back(picture.attached);
  }
  return out;
}

std::vector<importing::Sourced> kept_records(const std::vector<Reading>& readings,
                                             const KeptIds& keep,
                                             std::span<const std::string> added) {
  // Collected over every reading before any name is placed, so that a name typed again is dropped
  // even when its kept record is in another document.
  std::vector<std::string> kept_names;
  std::vector<bool> any_kept(readings.size(), false);
  for (std::size_t r = 0; r < readings.size(); ++r)
    for (std::size_t k = 0; k < readings[r].found.size(); ++k)
      if (keep.contains(id_of(r, k))) {
        kept_names.push_back(readings[r].found[k].proposed.name);
        any_kept[r] = true;
      }
  const std::vector<std::vector<std::string>> placed = place_added(readings, kept_names, added);
  std::vector<importing::Sourced> out;
  for (std::size_t r = 0; r < readings.size(); ++r) {
    // Tables and other readings without blocks keep their records as proposed. A document with
    // nothing kept or added also goes to assign, which returns nothing for it without cutting the
    // text.
    std::vector<importing::Sourced> records =
        document_reading(readings[r]) && (any_kept[r] || !placed[r].empty())
            ? assign_passages(readings[r], r, keep, placed[r])
            : assign(readings[r], r, keep);
    std::ranges::move(records, std::back_inserter(out));
  }
  return out;
}

Result<InterpretOutcome> keep_candidates(Pending& pending, GuardedStore& store,
                                         const Keep& request) {
  auto held = TRY(pending.lock());
  if (!*held) return std::unexpected(ProposingError::no_longer_held());
  // Both refusals come before anything is moved, so a request for an older reading leaves the
  // newer one held.
  if ((*held)->reading != request.reading) return std::unexpected(ProposingError::replaced());
  Held taken = std::move(**held);
  // A moved-from optional still counts as filled; without the reset a second call would find an
  // emptied reading instead of none.
  held->reset();
  const KeptIds keep(request.keep.begin(), request.keep.end());
  // Built as copies, so `taken` is still whole if it has to be put back.
  const std::vector<importing::Sourced> records = kept_records(taken.readings, keep, request.add);
  auto written =
      write_in(store, taken.decision, records, taken.readings, taken.pictures, taken.related);
  if (written) return std::move(*written);
  // The lock has been held since the reading was taken, so no newer proposal can have been stored
  // in between and be overwritten here.
  if (!written.error().added) *held = std::move(taken);
  return std::unexpected(std::move(written.error().error));
}

}  // namespace parimonde::desktop::proposing

/*
 * Turns kept records into new candidates in the store, then records what was read of each
 * document. write_in drives the rest: it makes the ids, adds all candidates with one command,
 * groups the records by document and sends one reading per group that has blocks. The candidates
 * go first because the placements in a reading name their ids. Position ties the data together:
 * record i belongs to id i, and a block's owners are positions within its group. A failure carries
 * a flag saying whether the candidates were already in the store.
 */
#include "apps/desktop/proposing/write_in.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/decisions/dispatch.hpp"
#include "apps/desktop/decisions/name_matching.hpp"
#include "apps/desktop/importing/document_blocks.hpp"
#include "ingest/scanning/scan.hpp"
#include "support/json_write.hpp"
#include "support/random.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::proposing {
namespace {

namespace fs = std::filesystem;

// The candidates written from one document, in the order written.
struct Group {
  // proposed and ids grow together, so proposed[i] is the candidate ids[i], and a block's owner i
  // points into both.
  fs::path document;
  std::vector<interpret::Proposed> proposed;
  std::vector<kernel::CandidateId> ids;
};

// Records of one document need not be neighbours: records from a, b, a give group a with ids 0 and
// 2, then group b with id 1. Groups stand in the order in which their documents first appear. ids
// must be at least as long as records, since it is indexed without a check.
std::vector<Group> groups_of(std::span<const importing::Sourced> records,
                             std::span<const kernel::CandidateId> ids) {
  std::vector<Group> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const fs::path document(records[i].document);
    auto group = std::ranges::find(out, document, &Group::document);
    // Inserting may move the vector's storage, so the iterator that insert returns replaces the
    // one from the search.
    if (group == out.end()) group = out.insert(out.end(), Group{document, {}, {}});
    group->proposed.push_back(records[i].proposed);
    group->ids.push_back(ids[i]);
  }
  return out;
}

// The group's blocks, each with the positions of the group's candidates that hold it.
std::vector<importing::ReadBlock> blocks_of(const Group& group, const Reading& reading,
                                            std::string_view decision,
                                            const std::optional<fs::path>& pictures) {
  // A reading without rows has its blocks made by read_blocks from the opened document. A reading
  // with rows already has its blocks, and only their owners are worked out below.
  if (!reading.rows)
    return importing::read_blocks(support::lossy_text(group.document), decision, reading.opened,
                                  group.proposed, pictures);
  std::vector<importing::ReadBlock> out;
  for (const store::model::SourceBlock& block : *reading.rows) {
    importing::ReadBlock held{block, {}};
    // A block is held by each candidate whose texts list its id: if proposals 0 and 2 list it,
    // owners becomes {0, 2}. A block that nobody lists is still returned, with no owners.
    for (std::size_t i = 0; i < group.proposed.size(); ++i)
      if (std::ranges::find(group.proposed[i].texts, block.id) != group.proposed[i].texts.end())
        held.owners.push_back(i);
    out.push_back(std::move(held));
  }
  return out;
}

// None means there is nothing to record for this document, either because no reading has its path
// or because the reading gave no blocks. The caller then passes over the document.
std::optional<command::RecordReading> reading_of(const Group& group,
                                                 std::span<const Reading> readings,
                                                 std::string_view decision,
                                                 const std::optional<fs::path>& pictures) {
  const auto reading = std::ranges::find(readings, group.document, &Reading::path);
  if (reading == readings.end()) return std::nullopt;
  std::vector<importing::ReadBlock> blocks = blocks_of(group, *reading, decision, pictures);
  if (blocks.empty()) return std::nullopt;
  command::RecordReading out{support::lossy_text(group.document), {}, {}};
  for (importing::ReadBlock& b : blocks) {
    // A block without owners is recorded but gets no placement. The placement has to be built
    // before the block is moved into out.blocks, because it reads the block's id.
    if (!b.owners.empty()) {
      command::BlockPlacement placement{b.block.id, {}};
      // Owner positions become candidate ids here: owners {0, 2} in a group with ids cand-1,
      // cand-4, cand-7 give cand-1 and cand-7.
      for (const std::size_t i : b.owners)
        placement.held_by.push_back({group.ids[i], store::model::PlacedBy::Reader});
      out.placements.push_back(std::move(placement));
    }
    out.blocks.push_back(std::move(b.block));
  }
  return out;
}

// For failures that leave no new candidate in the store, so that trying again cannot add one
// twice.
Stopped before_adding(ProposingError e) { return {std::move(e), false}; }

}  // namespace

void write(support::json::Writer& w, const InterpretOutcome& o) {
  w.begin_object().key("view");
  decisions::write(w, o.view);
  w.key("unread").begin_array();
  for (const importing::Unread& u : o.unread) write(w, u);
  w.end_array().end_object();
}

std::string source_ref(std::string_view document, const std::optional<std::string>& sheet,
                       const interpret::Field& field) {
  std::string out(document);
  // The test is whether there is a sheet, not whether its name has any text.
  if (sheet) out += "#" + *sheet;
  out += fmt::format(":{}", field.line_start);
  if (field.line_end != field.line_start) out += fmt::format("-{}", field.line_end);
  return out;
}

std::vector<RelatedFile> related_files(const std::optional<fs::path>& folder) {
  std::vector<RelatedFile> out;
  if (!folder) return out;
  auto scanned = ingest::scan_folder(*folder);
  // A failed scan is not reported: the candidates are then written without related files instead
  // of the whole write stopping.
  if (!scanned) return out;
  // The scan result is local, so its paths can be moved out. The kind is not touched by the moves
  // and stays readable.
  for (ingest::ScannedFile& f : scanned->files)
    if (f.kind != ingest::FileKind::Text && f.kind != ingest::FileKind::Document)
      out.push_back({std::move(f.path), std::move(f.relative), f.kind});
  return out;
}

// ids must hold at least one id per record, as ids[i] is read unchecked. The owners list runs
// parallel to related, so owners[f] is the title that file f belongs to, or null when it belongs
// to none.
std::vector<command::Interpreted> interpreted(std::span<const importing::Sourced> records,
                                              std::span<const kernel::CandidateId> ids,
                                              std::span<const RelatedFile> related) {
  // Each title once: two candidates sharing a title would otherwise tie for every file of
  // theirs, and a tie has no owner. Owners are found once per file, not once per candidate.
  std::vector<std::string> titles;
  for (const importing::Sourced& r : records)
    if (std::ranges::find(titles, r.proposed.name) == titles.end())
      titles.push_back(r.proposed.name);
  // titles is complete before the first owner is looked up and must stay unchanged while owners is
  // in use, as these pointers may refer to its strings.
  std::vector<const std::string*> owners;
  for (const RelatedFile& f : related) owners.push_back(decisions::owner_of(f.relative, titles));

  std::vector<command::Interpreted> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const importing::Sourced& r = records[i];
    command::Interpreted c{ids[i], r.proposed.name, r.proposed.content, {}, {}};
    // With three fields and two provenance entries this is 2, and the third field is left out, so
    // no attribute is written without its provenance.
    const std::size_t paired = std::min(r.proposed.fields.size(), r.provenance.size());
    for (std::size_t f = 0; f < paired; ++f) {
      const interpret::Field& field = r.proposed.fields[f];
      c.attributes.push_back({field.key, field.value, source_ref(r.document, r.sheet, field),
                              r.provenance[f], field.proposed});
    }
    // Matching by title, not by position, lets two candidates with the same title both receive the
    // file. The cast carries the kind over by its number, so each FileKind that gets this far must
    // have the same value as its MediaKind.
    for (std::size_t f = 0; f < related.size(); ++f)
      if (owners[f] && *owners[f] == r.proposed.name)
        c.media.push_back(
            {support::lossy_text(related[f].path),
             static_cast<store::model::MediaKind>(static_cast<std::uint8_t>(related[f].kind))});
    c.media.insert(c.media.end(), r.attached.begin(), r.attached.end());
    out.push_back(std::move(c));
  }
  return out;
}

// The steps are separate commits, not one transaction: a later failure leaves the earlier ones in
// the store. What the caller may do next therefore depends on the added flag in Stopped.
support::Result<InterpretOutcome, Stopped> write_in(GuardedStore& store, std::string_view decision,
                                                    std::span<const importing::Sourced> records,
                                                    const std::vector<Reading>& readings,
                                                    const std::optional<fs::path>& pictures,
                                                    const std::optional<fs::path>& related) {
  const std::vector<RelatedFile> files = related_files(related);
  std::vector<kernel::CandidateId> ids;
  std::vector<std::string> titles;
  // Every id is made before the first command is sent, so a failure here leaves the store as it
  // was. The titles are collected for the errors that have to say which candidates were added.
  for (const importing::Sourced& r : records) {
    auto id = support::new_id(support::kCandidatePrefix);
    if (!id) return std::unexpected(before_adding(id.error()));
    ids.emplace_back(std::move(*id));
    titles.push_back(r.proposed.name);
  }
  // Without records no command is sent and there are no groups either, so the call comes down to
  // reading the view.
  if (!records.empty()) {
    auto added = decisions::dispatch(store, decision,
                                     command::AddInterpreted{interpreted(records, ids, files)});
    if (!added) return std::unexpected(before_adding(added.error()));
  }

  const std::vector<Group> groups = groups_of(records, ids);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto reading = reading_of(groups[g], readings, decision, pictures);
    // A document with nothing to record is no failure; the loop goes on to the next one.
    if (!reading) continue;
    auto recorded = decisions::dispatch(store, decision, std::move(*reading));
    if (recorded) continue;
    std::vector<std::string> unrecorded;
    // The failed document and those after it are named if they have a reading; earlier ones are
    // already dealt with. If document 1 of 0 to 3 fails and 2 has no reading, the list names 1 and
    // 3.
    for (std::size_t later = g; later < groups.size(); ++later)
      if (std::ranges::find(readings, groups[later].document, &Reading::path) != readings.end())
        unrecorded.push_back(name_of(groups[later].document));
    return std::unexpected(
        Stopped{ProposingError::passages_not_recorded(titles, unrecorded, recorded.error()), true});
  }

  auto view = decisions::decision_view(store, decision);
  if (!view) {
    ProposingError cause(view.error());
    // Only the view failed here. With no records nothing was added, so the failure counts as one
    // before adding; otherwise the error names the titles that are already in the store.
    if (records.empty()) return std::unexpected(before_adding(std::move(cause)));
    return std::unexpected(Stopped{ProposingError::view_not_read(titles, cause), true});
  }
  return InterpretOutcome{std::move(*view), {}};
}

}  // namespace parimonde::desktop::proposing

/*
 * Sets which candidates hold each block of a document and keeps the candidates' content in step
 * with the blocks they hold. `place` and `replace_readings` share one sequence: collect the
 * candidates that lose or gain a block, take their joins before anything is written, change the
 * blocks or their owners, then call `rejoin`. The order matters because the earlier join is what
 * tells content that was following the blocks from content with text of its own.
 */
#include "command/placement.hpp"

#include <algorithm>
#include <cstdint>

#include "command/candidate_arms.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/tokens.hpp"

namespace parimonde::command {

namespace {

using store::Blocks;

bool contains(const std::vector<kernel::CandidateId>& ids, const kernel::CandidateId& id) {
  return std::ranges::find(ids, id) != ids.end();
}

store::Result<bool> in_decision(const Context& ctx, std::string_view block) {
  return TRY(Blocks(ctx.store).block_decision(block)) == ctx.decision;
}

// The placement's holders that are candidates of the decision, in order.
std::vector<store::BlockOwner> owners_among(const std::vector<kernel::CandidateId>& members,
                                            const BlockPlacement& placement) {
  std::vector<store::BlockOwner> owners;
  for (const auto& holder : placement.held_by)
    if (contains(members, holder.candidate))
      owners.emplace_back(holder.candidate, holder.placed_by);
  return owners;
}

}  // namespace

// Drops a repeat and keeps first-seen order, so each candidate's join is built and compared once.
void Touched::add(const kernel::CandidateId& id) {
  if (!contains(ids_, id)) ids_.push_back(id);
}

store::Result<std::string> join_of(const Context& ctx, const kernel::CandidateId& candidate) {
  const auto blocks = TRY(Blocks(ctx.store).blocks_of(candidate.view()));
  // Sized once: a long document's join is not held twice while it grows.
  std::size_t size = 0;
  // Counts a separator for each block, one more than is used: texts of 2 and 3 bytes reserve 9 and
  // fill 7.
  for (const auto& held : blocks) size += held.block.text.size() + 2;
  std::string join;
  join.reserve(size);
  bool first = true;
  for (const auto& held : blocks) {
    if (!first) join += "\n\n";
    join += held.block.text;
    first = false;
  }
  return join;
}

store::Result<std::vector<Join>> joins_of(const Context& ctx,
                                          std::span<const kernel::CandidateId> candidates) {
  std::vector<Join> joins;
  joins.reserve(candidates.size());
  for (const auto& candidate : candidates)
    joins.emplace_back(candidate, TRY(join_of(ctx, candidate)));
  return joins;
}

store::Result<void> rejoin(const Context& ctx, std::span<const Join> earlier) {
  for (const auto& [candidate, before] : earlier) {
    auto read = store::Candidates(ctx.store).content_of(candidate.view());
    // A candidate whose content cannot be read is skipped, so it does not fail the change to the
    // blocks.
    if (!read) continue;
    const std::string_view content = *read ? std::string_view(**read) : "";
    // Blank content is what a title check refuses. Content of its own (the usual case for
    // a candidate just imported) stays, so its passages are not read back to find out.
    const bool blank = !check_title(content);
    // With an earlier join of "one", content "one" is replaced by the new join, "one, edited" is
    // kept, and blank content is filled whatever the earlier join was.
    if (!blank && content != before) continue;
    const std::string join = TRY(join_of(ctx, candidate));
    if (join != content) TRY(store::Candidates(ctx.store).set_content(candidate.view(), join));
  }
  return {};
}

store::Result<std::vector<Holder>> holders_of(const Context& ctx, std::string_view block) {
  std::vector<Holder> holders;
  if (!TRY(in_decision(ctx, block))) return holders;
  for (auto& [candidate, placed_by] : TRY(Blocks(ctx.store).block_owners(block)))
    holders.push_back({std::move(candidate), placed_by});
  return holders;
}

store::Result<void> place(const Context& ctx, std::span<const BlockPlacement> placements) {
  const auto members = TRY(store::Candidates(ctx.store).candidate_ids(ctx.decision));
  Touched touched;
  std::vector<std::vector<store::BlockOwner>> owners(placements.size());
  std::vector<bool> ours(placements.size(), false);
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const auto& placement = placements[i];
    ours[i] = TRY(in_decision(ctx, placement.block));
    if (!ours[i]) continue;
    // Present holders count as well as new ones: when a block moves from A to B, A's content has
    // to lose its text and B's has to gain it.
    for (const auto& holder : TRY(holders_of(ctx, placement.block)))
      if (contains(members, holder.candidate)) touched.add(holder.candidate);
    owners[i] = owners_among(members, placement);
    for (const auto& [candidate, placed_by] : owners[i]) touched.add(candidate);
  }
  // Taken for all placements before the first owner is set; a join read later would already show
  // the change, and content that followed the blocks would look edited.
  const auto joins = TRY(joins_of(ctx, touched.ids()));
  for (std::size_t i = 0; i < placements.size(); ++i)
    if (ours[i]) TRY(Blocks(ctx.store).set_block_owners(placements[i].block, owners[i]));
  return rejoin(ctx, joins);
}

store::Result<ImportedReading> present_reading(const Context& ctx, std::string_view document) {
  ImportedReading reading;
  reading.document = std::string(document);
  for (auto& [block, ids] : TRY(Blocks(ctx.store).blocks_of_document(ctx.decision, document))) {
    // `block` is moved into the reading last, since its id is needed for the placement and the
    // owner lookup. `blocks` and `placements` stay parallel.
    BlockPlacement placement{block.id, {}};
    for (auto& [candidate, placed_by] : TRY(Blocks(ctx.store).block_owners(block.id)))
      placement.held_by.push_back({std::move(candidate), placed_by});
    reading.placements.push_back(std::move(placement));
    reading.blocks.push_back(std::move(block));
  }
  return reading;
}

store::Result<void> replace_readings(const Context& ctx,
                                     std::span<const ImportedReading> readings) {
  if (readings.empty()) return {};
  const auto members = TRY(store::Candidates(ctx.store).candidate_ids(ctx.decision));
  Touched touched;
  for (const auto& reading : readings) {
    // These are the holders before the replacement; a block absent from the new reading still has
    // to leave their content.
    for (const auto& [block, ids] :
         TRY(Blocks(ctx.store).blocks_of_document(ctx.decision, reading.document)))
      for (const auto& id : ids) touched.add(id);
    for (const auto& placement : reading.placements)
      for (const auto& holder : placement.held_by)
        if (contains(members, holder.candidate)) touched.add(holder.candidate);
  }
  const auto joins = TRY(joins_of(ctx, touched.ids()));
  for (const auto& reading : readings) {
    // The blocks are recorded first so that `in_decision` can find them under this decision; a
    // placement whose block belongs elsewhere is passed over.
    TRY(Blocks(ctx.store).record_blocks(ctx.decision, reading.document, reading.blocks));
    for (const auto& placement : reading.placements) {
      if (!TRY(in_decision(ctx, placement.block))) continue;
      TRY(Blocks(ctx.store).set_block_owners(placement.block, owners_among(members, placement)));
    }
  }
  return rejoin(ctx, joins);
}

store::Result<Command> reading_of(const Context& ctx, std::string_view document) {
  auto present = TRY(present_reading(ctx, document));
  // No blocks means the document is unread in this decision, so putting it back means forgetting
  // it.
  if (present.blocks.empty()) return Command(ForgetReading{std::move(present.document)});
  return Command(RecordReading{std::move(present.document), std::move(present.blocks),
                               std::move(present.placements)});
}

store::Result<void> attach(const Context& ctx, const kernel::CandidateId& candidate,
                           std::span<const ImportedMedia> media) {
  store::Media items(ctx.store);
  // The ids come with the files, so the undo of an attach can name the same items in its detach
  // list.
  for (const auto& file : media)
    TRY(items.append_item(candidate.view(), file.media.view(), file.path, file.kind, file.role,
                          file.checksum));
  return {};
}

}  // namespace parimonde::command

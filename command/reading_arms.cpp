/*
 * Carries out the commands that record or forget a document's reading, place its blocks with
 * candidates and create candidates from a document. Each command has a check that can refuse it,
 * an inverse that builds the command undoing it, and an apply that writes. The inverses of the
 * reading and placement kinds read the present state, so they must run before apply changes it.
 * Content is kept in step with the blocks through the placement routines.
 */
#include "command/reading_arms.hpp"

#include <algorithm>
#include <string>

#include "command/candidate_arms.hpp"
#include "command/placement.hpp"
#include "store/attributes.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"

namespace parimonde::command {

namespace {

using store::StoreError;

// Pictures, then videos, then every other kind.
int rank(store::model::MediaKind kind) {
  switch (kind) {
    case store::model::MediaKind::Image:
      return 0;
    case store::model::MediaKind::Video:
      return 1;
    default:
      return 2;
  }
}

std::vector<ImportedMedia> interpreted_media(const Interpreted& entry) {
  std::vector<Attached> files = entry.media;
  // The sort is stable, so files of one rank keep the order given. Kinds Other, Image, Video,
  // Image rank 2, 0, 1, 0 and come out as both images, the video, then the other file.
  std::ranges::stable_sort(files, {}, [](const Attached& a) { return rank(a.kind); });
  std::vector<ImportedMedia> media;
  // Numbers are given after the sort, so the Primary file's id ends in 0 even when the entry has
  // no picture.
  for (std::size_t n = 0; n < files.size(); ++n)
    media.push_back(
        {store::model::MediaId("media-" + entry.candidate.text() + "-" + std::to_string(n)),
         files[n].path, files[n].kind,
         n == 0 ? store::model::MediaRole::Primary : store::model::MediaRole::Detail,
         std::nullopt});
  return media;
}

store::model::AttributeValue extracted_value(const Extracted& e) {
  store::model::AttributeValue value;
  value.value = store::model::AttrValue::from_text(e.value);
  value.source = store::model::ValueSource::Extracted;
  value.source_ref = e.source_ref;
  value.provenance = e.provenance;
  value.review_state =
      e.proposed ? store::model::ReviewState::Unreviewed : store::model::ReviewState::Confirmed;
  return value;
}

}  // namespace

// An undo does not run into this refusal: reading_of answers a ForgetReading where a reading would
// have no blocks.
store::Result<void> check(const Context&, const RecordReading& c) {
  if (c.blocks.empty())
    return std::unexpected(StoreError::refused("there was nothing in that document to record"));
  return {};
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const RecordReading& c) {
  return TRY(reading_of(ctx, c.document));
}

store::Result<void> apply(const Context& ctx, const RecordReading& c) {
  // The blocks go in first, because a placement may name a block that this same command brings in.
  TRY(store::Blocks(ctx.store).record_blocks(ctx.decision, c.document, c.blocks));
  return place(ctx, c.placements);
}

store::Result<void> check(const Context&, const ForgetReading&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context& ctx, const ForgetReading& c) {
  return TRY(reading_of(ctx, c.document));
}

store::Result<void> apply(const Context& ctx, const ForgetReading& c) {
  // A candidate holding two of the blocks is listed twice; its second turn in rejoin finds nothing
  // left to write.
  std::vector<kernel::CandidateId> holders;
  for (const auto& [block, ids] :
       TRY(store::Blocks(ctx.store).blocks_of_document(ctx.decision, c.document)))
    holders.insert(holders.end(), ids.begin(), ids.end());
  // The old joins must be taken while the blocks still exist, as rejoin compares content with
  // them. If a candidate holds "A" here and "B" in a later document, content equal to "A", blank
  // line, "B" becomes "B", while edited content stays.
  const auto joins = TRY(joins_of(ctx, holders));
  TRY(store::Blocks(ctx.store).forget_blocks(ctx.decision, c.document));
  return rejoin(ctx, joins);
}

store::Result<void> check(const Context& ctx, const PlaceBlocks& c) {
  if (c.placements.empty()) return std::unexpected(StoreError::refused("nothing was moved"));
  std::vector<kernel::CandidateId> holders;
  for (const auto& placement : c.placements)
    for (const auto& holder : placement.held_by) holders.push_back(holder.candidate);
  return check_candidates(ctx, holders);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const PlaceBlocks& c) {
  PlaceBlocks before;
  // Every holder set is read before anything is moved, so a block placed twice gets the same old
  // set twice and undo still ends on it.
  for (const auto& placement : c.placements)
    before.placements.push_back({placement.block, TRY(holders_of(ctx, placement.block))});
  return Command(std::move(before));
}

store::Result<void> apply(const Context& ctx, const PlaceBlocks& c) {
  return place(ctx, c.placements);
}

store::Result<void> check(const Context&, const AddInterpreted& c) {
  if (c.candidates.empty())
    return std::unexpected(StoreError::refused("that document produced no candidates"));
  for (const auto& entry : c.candidates) TRY(check_title(entry.title));
  return {};
}

// Needs no read of the store, because the command itself names the ids its candidates are created
// under.
store::Result<std::optional<Command>> inverse(const Context&, const AddInterpreted& c) {
  RemoveCandidates remove;
  for (const auto& entry : c.candidates) remove.candidates.push_back(entry.candidate);
  return Command(std::move(remove));
}

store::Result<void> apply(const Context& ctx, const AddInterpreted& c) {
  store::Candidates candidates(ctx.store);
  for (const auto& entry : c.candidates) {
    store::NewCandidate fresh;
    fresh.title = entry.title;
    TRY(candidates.add_candidate(ctx.decision, entry.candidate.view(), fresh));
    // The new record above carries only the title, so the content is written in this second step.
    TRY(candidates.update_candidate(entry.candidate.view(), entry.title, std::nullopt, "",
                                    std::string_view(entry.content)));
    TRY(attach(ctx, entry.candidate, interpreted_media(entry)));
    for (const auto& e : entry.attributes)
      TRY(store::Attributes(ctx.store).set_attribute(entry.candidate.view(), e.key,
                                                     extracted_value(e)));
  }
  return {};
}

}  // namespace parimonde::command

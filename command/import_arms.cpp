/*
 * Applies an import to a decision, creating candidates and refreshing existing ones, and builds
 * the record that reverses it. The inverse reads media, readings, content and attributes from the
 * store, so it has to be taken before the import is applied, while the earlier state is still
 * there. Both directions end in `refresh`: an undo is written as further refresh entries, with
 * attach and detach swapped. Created candidates have to exist before their readings are placed,
 * because placement keeps only holders that are candidates of the decision.
 */
#include "command/import_arms.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "command/candidate_arms.hpp"
#include "command/placement.hpp"
#include "store/attributes.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/tokens.hpp"
#include "support/utf8.hpp"

namespace parimonde::command {

namespace {

using store::StoreError;

ImportedMedia as_imported(const store::MediaItem& item) {
  return {item.id, item.path, item.kind, item.role, item.checksum};
}

// The entry that puts R's candidate back as it stands now; media R detaches that another
// candidate holds are put back by entries of their own, appended to `others`.
store::Result<Refreshed> restoring(const Context& ctx, const Refreshed& r,
                                   std::vector<Refreshed>& others) {
  store::Media media(ctx.store);
  Refreshed back;
  back.candidate = r.candidate;
  // Content is saved only when the entry changes it. A none inside `RefreshedContent` restores a
  // candidate to having no content, whereas leaving `back.content` unset would leave the content
  // alone.
  if (r.content) {
    const auto candidate = TRY(store::Candidates(ctx.store).get_candidate(r.candidate.view()));
    back.content = RefreshedContent{candidate.content};
  }
  for (const auto& reading : r.readings)
    back.readings.push_back(TRY(present_reading(ctx, reading.document)));
  for (const auto& id : r.detach) {
    // The item's path, kind, role and checksum are read now because the detach removes them; an
    // item the decision lacks has nothing to put back.
    const auto owned = TRY(media.media_in(ctx.decision, id.view()));
    if (!owned) continue;
    if (owned->candidate == r.candidate) {
      back.attach.push_back(as_imported(owned->item));
      continue;
    }
    // If R is for candidate A and detaches an item held by B, attaching it through `back` would
    // hand it to A, so a separate entry names B.
    Refreshed other;
    other.candidate = owned->candidate;
    other.attach.push_back(as_imported(owned->item));
    others.push_back(std::move(other));
  }
  for (const auto& file : r.attach) back.detach.push_back(file.media);
  for (const auto& [id, checksum] : r.checksums) {
    const auto owned = TRY(media.media_in(ctx.decision, id.view()));
    back.checksums.emplace_back(id, owned ? owned->item.checksum : std::nullopt);
  }
  for (const auto& [id, role] : r.roles) {
    const auto owned = TRY(media.media_in(ctx.decision, id.view()));
    // A role has no none value to record, so a missing item fails the whole inverse, where the
    // checksum loop above just records none.
    if (!owned)
      return std::unexpected(StoreError::not_found("media " + support::shortened(id.text())));
    back.roles.emplace_back(id, owned->item.role);
  }
  // Each key is saved with what it holds now; a none here makes `refresh` delete the attribute on
  // undo.
  for (const auto& [key, value] : r.attributes)
    back.attributes.emplace_back(
        key, TRY(store::Attributes(ctx.store).attribute(r.candidate.view(), key)));
  return back;
}

// The created entries' readings, one per document in order of first appearance, later
// readings of a document appended to it. A document read by one entry alone (the usual
// case) is that entry's reading itself, not a copy: a long document's blocks are large.
struct Gathered {
  // Points into the import being gathered, so a `Gathered` must not outlive that command; null
  // once `merged` holds the reading.
  const ImportedReading* only = nullptr;
  ImportedReading merged;
  const ImportedReading& reading() const { return only ? *only : merged; }
};

// For entries reading X, Y and X again the result is X then Y: Y stays a pointer, while X is
// copied to `merged` at its second appearance and extended.
std::vector<Gathered> gathered(const Import& c) {
  std::vector<Gathered> documents;
  for (const auto& entry : c.created)
    for (const auto& reading : entry.readings) {
      auto same = std::ranges::find_if(
          documents, [&](const Gathered& g) { return g.reading().document == reading.document; });
      if (same == documents.end()) {
        documents.push_back({&reading, {}});
        continue;
      }
      // The exchange clears `only` as the first reading is copied, so from here `reading()`
      // answers with `merged` and a third reading is appended without copying the first again.
      if (same->only) same->merged = *std::exchange(same->only, nullptr);
      auto& merged = same->merged;
      merged.blocks.insert(merged.blocks.end(), reading.blocks.begin(), reading.blocks.end());
      merged.placements.insert(merged.placements.end(), reading.placements.begin(),
                               reading.placements.end());
    }
  return documents;
}

}  // namespace

store::Result<void> check(const Context& ctx, const Import& c) {
  TRY(check_decision(ctx));
  if (c.created.empty() && c.refreshed.empty())
    return std::unexpected(StoreError::refused("that folder held nothing new to import"));
  for (const auto& entry : c.created) TRY(check_title(entry.title));
  std::vector<kernel::CandidateId> refreshed;
  for (const auto& entry : c.refreshed) refreshed.push_back(entry.candidate);
  return check_candidates(ctx, refreshed);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const Import& c) {
  Unimport undo;
  for (const auto& entry : c.created) {
    undo.removed.push_back(entry.candidate);
    for (const auto& reading : entry.readings) {
      // A document read before the import is put back, not deleted.
      if (std::ranges::find(undo.earlier_readings, reading.document, &ImportedReading::document) !=
          undo.earlier_readings.end())
        continue;
      // An empty block list is how an unread document shows, so it goes to `readings` to be
      // forgotten; anything else is kept whole, holders included.
      auto earlier = TRY(present_reading(ctx, reading.document));
      if (earlier.blocks.empty())
        undo.readings.push_back(reading.document);
      else
        undo.earlier_readings.push_back(std::move(earlier));
    }
  }
  std::vector<Refreshed> others;
  for (const auto& entry : c.refreshed) undo.restored.push_back(TRY(restoring(ctx, entry, others)));
  undo.restored.insert(undo.restored.end(), others.begin(), others.end());
  return Command(std::move(undo));
}

store::Result<void> apply(const Context& ctx, const Import& c) {
  for (const auto& entry : c.created) {
    store::NewCandidate fresh;
    fresh.title = entry.title;
    fresh.subtitle = entry.subtitle;
    fresh.content = entry.content;
    TRY(store::Candidates(ctx.store).add_candidate(ctx.decision, entry.candidate.view(), fresh));
    TRY(attach(ctx, entry.candidate, entry.media));
    for (const auto& [key, value] : entry.attributes)
      TRY(store::Attributes(ctx.store).set_attribute(entry.candidate.view(), key, value));
  }
  for (const auto& gathered_document : gathered(c)) {
    const ImportedReading& document = gathered_document.reading();
    TRY(store::Blocks(ctx.store).record_blocks(ctx.decision, document.document, document.blocks));
    TRY(place(ctx, document.placements));
  }
  for (const auto& entry : c.refreshed) TRY(refresh(ctx, entry));
  return {};
}

store::Result<void> check(const Context& ctx, const Unimport& c) {
  std::vector<kernel::CandidateId> named = c.removed;
  for (const auto& entry : c.restored) named.push_back(entry.candidate);
  return check_candidates(ctx, named);
}

store::Result<std::optional<Command>> inverse(const Context&, const Unimport&) {
  return std::nullopt;
}

store::Result<void> apply(const Context& ctx, const Unimport& c) {
  store::Candidates candidates(ctx.store);
  // All candidates are tested before the first deletion, so a refusal for the third of three
  // leaves the first two in place.
  for (const auto& id : c.removed) TRY(candidates.removable(id.view()));
  for (const auto& document : c.readings)
    TRY(store::Blocks(ctx.store).forget_blocks(ctx.decision, document));
  for (const auto& id : c.removed) TRY(candidates.remove_candidate(id.view()));
  TRY(replace_readings(ctx, c.earlier_readings));
  for (const auto& entry : c.restored) TRY(refresh(ctx, entry));
  return {};
}

store::Result<void> refresh(const Context& ctx, const Refreshed& r) {
  // A refresh finds a media item by id among the decision's media only.
  store::Media items(ctx.store);
  TRY(attach(ctx, r.candidate, r.attach));
  for (const auto& id : r.detach) TRY(items.remove_item_in(ctx.decision, id.view()));
  for (const auto& [id, checksum] : r.checksums)
    TRY(items.set_checksum_in(ctx.decision, id.view(), checksum));
  for (const auto& [id, role] : r.roles) TRY(items.set_role_in(ctx.decision, id.view(), role));
  for (const auto& [key, value] : r.attributes) {
    if (value)
      TRY(store::Attributes(ctx.store).set_attribute(r.candidate.view(), key, *value));
    else
      TRY(store::Attributes(ctx.store).remove_attribute(r.candidate.view(), key));
  }
  // Readings go before content because replacing them can rewrite the candidate's content from its
  // blocks; an explicit content written afterwards has the last word.
  TRY(replace_readings(ctx, r.readings));
  if (r.content) {
    // `update_candidate` takes the text fields together, so the title, subtitle and notes are read
    // back and passed through unchanged. The views borrow from `candidate` and `r`, which outlive
    // the call.
    const auto candidate = TRY(store::Candidates(ctx.store).get_candidate(r.candidate.view()));
    std::optional<std::string_view> subtitle;
    if (candidate.subtitle) subtitle = *candidate.subtitle;
    std::optional<std::string_view> content;
    if (r.content->value) content = *r.content->value;
    TRY(store::Candidates(ctx.store).update_candidate(r.candidate.view(), candidate.title, subtitle,
                                                      candidate.notes, content));
  }
  return {};
}

}  // namespace parimonde::command

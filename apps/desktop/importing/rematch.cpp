// Matching a planned candidate to one the decision already holds, and the refresh that
// brings it up to date.
#include <algorithm>

#include "apps/desktop/importing/file_facts.hpp"
#include "apps/desktop/importing/plan.hpp"
#include "apps/desktop/importing/readings.hpp"
#include "apps/desktop/importing/refreshable.hpp"
#include "ingest/path_names.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::importing {

namespace model = store::model;

// Files are tried before texts, each in prepared order, and the first hit wins, so a known media
// path decides the match even when a source document points to another candidate. A lookup that
// fails is passed over like one that finds nothing, so the caller gets nullopt and no error.
std::optional<kernel::CandidateId> match(store::Store& store, std::string_view decision,
                                         const Prepared& prepared) {
  store::Media media(store);
  for (const auto* file : prepared.files) {
    auto found = media.media_at_path(decision, support::lossy_text(file->path));
    if (found && *found) return (*found)->candidate;
  }
  store::Blocks blocks(store);
  for (const auto& source : prepared.sources) {
    auto read = blocks.blocks_of_document(decision, source.path);
    if (!read) continue;
    // A block without holders is skipped; otherwise the first holder of the first held block is
    // taken and the remaining holders are not compared.
    for (const auto& [block, holders] : *read)
      if (!holders.empty()) return holders.front();
  }
  return std::nullopt;
}

namespace {

// Order counts as well as content: the same owners in another sequence compare unequal. For blocks
// already held, refresh copies the owners in their stored order, so they pass this test.
bool same_holders(const std::vector<store::BlockOwner>& stored,
                  const std::vector<command::Holder>& planned) {
  return std::ranges::equal(stored, planned, [](const auto& s, const command::Holder& p) {
    return s.first == p.candidate && s.second == p.placed_by;
  });
}

// Whether the store holds this reading as it stands: the same blocks in position order,
// each held exactly as planned. A store error counts as a difference.
Result<bool> stored_as_is(store::Blocks& blocks, std::string_view decision,
                          const command::ImportedReading& reading) {
  const auto stored = TRY(blocks.blocks_of_document(decision, reading.document));
  // The sizes must agree first, because the loop below uses one index for both lists.
  if (stored.size() != reading.blocks.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i)
    if (!(stored[i].first == reading.blocks[i])) return false;
  for (const auto& placement : reading.placements) {
    auto owners = blocks.block_owners(placement.block);
    if (!owners || !same_holders(*owners, placement.held_by)) return false;
  }
  return true;
}

bool blank(std::string_view text) { return support::trim_white(text).empty(); }

}  // namespace

// Collects the differences into one Refreshed and returns nullopt when every part of it is empty.
// The report counts only media found by path: updated for a new checksum, unchanged otherwise; a
// newly attached file enters neither count here.
Result<std::optional<command::Refreshed>> refresh(
    store::Store& store, std::string_view decision, const kernel::CandidateId& candidate,
    const Prepared& prepared, IngestReport& report,
    const std::optional<std::filesystem::path>& pictures) {
  store::Candidates candidates(store);
  const store::Candidate held = TRY(candidates.get_candidate(candidate.view()));
  command::Refreshed out;
  out.candidate = candidate;

  // Content the import wrote (or none, or blank) follows the files; text a person wrote
  // stays.
  const auto& now = held.content;
  const auto& next = prepared.content;
  if (!now) {
    if (next) out.content = command::RefreshedContent{next};
  } else {
    // Content passes for the import's own only when it equals the stored blocks joined by an empty
    // line: blocks "A" and "B" must give "A\n\nB". One changed character makes the two differ, and
    // the content is then left alone.
    std::string joined;
    for (std::size_t i = 0; i < held.blocks.size(); ++i) {
      if (i > 0) joined += "\n\n";
      joined += held.blocks[i].block.text;
    }
    if (blank(*now) || *now == joined) {
      // An empty RefreshedContent reports that the content is gone, whereas leaving out.content
      // unset means no change; the final emptiness test relies on that difference.
      if (!next)
        out.content = command::RefreshedContent{};
      else if (*next != *now)
        out.content = command::RefreshedContent{next};
    }
  }

  store::Blocks blocks(store);
  auto readings = imported_readings(prepared.sources, candidate, decision, pictures);
  for (auto& reading : readings)
    for (auto& placement : reading.placements) {
      // A block that already has owners keeps them in place of the planned placement, so one held
      // by another candidate is not pulled back to this one. This has to come before stored_as_is,
      // which would otherwise see a difference in each such block.
      const auto owners = TRY(blocks.block_owners(placement.block));
      if (owners.empty()) continue;
      placement.held_by.clear();
      for (const auto& [who, how] : owners) placement.held_by.push_back({who, how});
    }
  for (auto& reading : readings)
    if (!TRY(stored_as_is(blocks, decision, reading))) out.readings.push_back(std::move(reading));

  store::Media media(store);
  std::optional<model::MediaId> primary;
  // The first planned file is the one meant to be primary. A file the store does not know by path
  // is attached under the id that reference returns, so primary is set in both cases.
  for (std::size_t i = 0; i < prepared.media.size(); ++i) {
    const auto& file = *prepared.media[i];
    const auto found = TRY(media.media_at_path(decision, support::lossy_text(file.path)));
    model::MediaId id;
    if (!found) {
      auto attached = TRY(reference(file, i > 0));
      id = attached.media;
      out.attach.push_back(std::move(attached));
    } else {
      id = found->media;
      if (found->checksum != file.fingerprint) {
        out.checksums.emplace_back(found->media, file.fingerprint);
        ++report.updated;
      } else {
        ++report.unchanged;
      }
    }
    if (i == 0) primary = id;
  }
  if (primary) {
    // If A is stored as Primary and B as Context, and B now comes first, A becomes Context and B
    // becomes Primary. When the id in primary is not among the stored media, as for a file still
    // to be attached, the loop only demotes the old primary. Without planned media the roles stay
    // as they are.
    const store::Candidate again = TRY(candidates.get_candidate(candidate.view()));
    for (const auto& item : again.media) {
      if (item.id == *primary && item.role != model::MediaRole::Primary)
        out.roles.emplace_back(item.id, model::MediaRole::Primary);
      else if (item.id != *primary && item.role == model::MediaRole::Primary)
        out.roles.emplace_back(item.id, model::MediaRole::Context);
    }
  }

  out.attributes = TRY(refreshable(store, candidate.view(), prepared.attributes));

  if (!out.content && out.readings.empty() && out.attach.empty() && out.checksums.empty() &&
      out.roles.empty() && out.attributes.empty())
    return std::nullopt;
  return out;
}

}  // namespace parimonde::desktop::importing

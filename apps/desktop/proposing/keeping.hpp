// Keeping candidates, the second of the two calls: the held reading taken back, the
// candidates the person kept and the names they typed set into the documents, each
// document's passages and pictures given to the candidate they belong to, and the records
// handed to write_in (write_in.hpp). Candidate ids are "{reading}:{record}", as the
// proposal answered them; ids that name no record are ignored.
//
// Pending is held for the whole call, the store only inside write_in; the order is always
// Pending first, then the store. A write that fails before the candidates are added puts
// the reading back, so pressing again is a retry; once they are added it is not put back,
// so a retry can never add them twice.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/importing/sourced.hpp"
#include "apps/desktop/proposing/error.hpp"
#include "apps/desktop/proposing/proposal.hpp"
#include "apps/desktop/proposing/reading.hpp"
#include "apps/desktop/proposing/write_in.hpp"

namespace parimonde::desktop::proposing {

// The ids of the kept candidates, exactly as the proposal gave them.
using KeptIds = std::set<std::string, std::less<>>;

// Whether `text`, past leading white space, "#" marks and the white space after them,
// begins with `name` trimmed: ASCII letters compared case-insensitively, every other
// character exactly, nothing required after it. An empty name opens nothing.
bool opens_with(std::string_view text, std::string_view name);

// A reading that cuts into blocks: it has text and is not a table.
bool document_reading(const Reading& r);

// For each reading, the added names it receives, trimmed, in the order typed: the first
// document reading in which a block opens with the name, else the first document reading.
// Empty names, names equal to a kept one or to an earlier added one (trimmed, ASCII
// case-insensitively) and names with no document reading to go to are dropped.
std::vector<std::vector<std::string>> place_added(const std::vector<Reading>& readings,
                                                  std::span<const std::string> kept,
                                                  std::span<const std::string> added);

// The kept records of reading `index`, copied unchanged, in their order.
std::vector<importing::Sourced> assign(const Reading& reading, std::size_t index,
                                       const KeptIds& keep);

// One record per kept candidate of a document reading, then one per added name, each with
// the blocks that fall to it and the document's pictures that stand beside them.
std::vector<importing::Sourced> assign_passages(const Reading& reading, std::size_t index,
                                                const KeptIds& keep,
                                                std::span<const std::string> added);

// The records of every reading, in reading order: what write_in is given.
std::vector<importing::Sourced> kept_records(const std::vector<Reading>& readings,
                                             const KeptIds& keep,
                                             std::span<const std::string> added);

struct Keep {
  std::string reading;  // the proposal's reading id
  std::vector<std::string> keep;
  std::vector<std::string> add;
};

// The whole command: the held reading of `request.reading` kept and written in.
Result<InterpretOutcome> keep_candidates(Pending& pending, GuardedStore& store,
                                         const Keep& request);

}  // namespace parimonde::desktop::proposing

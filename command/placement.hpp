// The routines that keep a candidate's content following the blocks it holds, shared by
// the reading kinds and the import kinds, and the one that adds media files to a
// candidate.
//
// A candidate's join is the text of every block it holds, by document (byte order) then
// position, with a blank line between consecutive texts; holding nothing joins to "".
// Content follows the join while it is blank or equal to the join it had before a change;
// content a person wrote is never touched. Everything here acts on the context's decision
// only: a block filed under another decision, or a holder that is not one of the
// decision's candidates, is passed over as if it did not exist. Each routine runs inside
// the road's transaction and returns the first store error it meets.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/arms.hpp"
#include "kernel/ids.hpp"

namespace parimonde::command {

// A candidate with its join at some earlier moment.
using Join = std::pair<kernel::CandidateId, std::string>;

store::Result<std::string> join_of(const Context& ctx, const kernel::CandidateId& candidate);
// One pair per entry, in order.
store::Result<std::vector<Join>> joins_of(const Context& ctx,
                                          std::span<const kernel::CandidateId> candidates);
// For each pair in order: a candidate that cannot be read is skipped; content that is blank
// or equal to the earlier join becomes the present join, unless it already is (then
// nothing, not even its time of change, is written).
store::Result<void> rejoin(const Context& ctx, std::span<const Join> earlier);

// The block's present holders in candidate id order; [] for a block of no row or of
// another decision.
store::Result<std::vector<Holder>> holders_of(const Context& ctx, std::string_view block);
// Gives each placed block exactly its holder set, in order (a block placed twice ends with
// the later set), and rejoins every candidate that held or now holds one of them.
store::Result<void> place(const Context& ctx, std::span<const BlockPlacement> placements);

// The document's present blocks by position, with one placement per block holding its
// present holders; empty lists when the decision has no block of it.
store::Result<ImportedReading> present_reading(const Context& ctx, std::string_view document);

// Each reading's document becomes exactly its blocks, each placement sets its block's
// holders, and every candidate that held a block of those documents or is placed on one is
// rejoined (its join taken before anything is written).
store::Result<void> replace_readings(const Context& ctx, std::span<const ImportedReading> readings);

// The command that puts the document's present reading back: "forget_reading" when the
// decision has no block of it, else "record_reading" with its blocks by position and one
// placement per block holding its present holders.
store::Result<Command> reading_of(const Context& ctx, std::string_view document);

// Adds each file to the candidate, in order, after its present media, with the id, path,
// kind, role and checksum the entry carries.
store::Result<void> attach(const Context& ctx, const kernel::CandidateId& candidate,
                           std::span<const ImportedMedia> media);

// Collects candidate ids once each, in the order of their first appearance.
class Touched {
 public:
  void add(const kernel::CandidateId& id);
  const std::vector<kernel::CandidateId>& ids() const { return ids_; }

 private:
  std::vector<kernel::CandidateId> ids_;
};

}  // namespace parimonde::command

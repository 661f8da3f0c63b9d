// The originals archive: the files of a decision's ranked candidates, each candidate's
// named after its ranked position ("03 Oak.JPG", or "03 Oak/raw/b.cr2" for one of several),
// and the documents its passages were read from under "Sources/", packed into one ZIP of
// stored entries in a waiting file. Only files present now are packed; `expected` counts
// every file the archive should have held, so the window can say what is missing.
//
// Every entry name is made of sanitised pieces (no "\", "/", ":" or control character
// inside a piece) and made unique, ignoring case, within the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/export/error.hpp"
#include "apps/desktop/export/progress.hpp"
#include "kernel/ranking.hpp"
#include "store/answers.hpp"
#include "store/candidate.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::exporting {

struct PlannedOriginals {
  std::vector<std::pair<std::string, std::string>> entries;  // (source path, entry name)
  std::uint64_t expected = 0;
  friend bool operator==(const PlannedOriginals&, const PlannedOriginals&) = default;
};

struct Written {
  std::filesystem::path path;
  std::uint64_t count = 0;
  std::uint64_t expected = 0;
};

// A safe, never empty, file or folder name made of any text: the nine characters
// " * / : < > ? \ | become "-", control characters a space; white space and dots trimmed
// from both ends; "untitled" when nothing is left; at most 80 characters.
std::string sanitise(std::string_view text);
// The same for a file name, keeping its extension apart: "report. " gives "report",
// ".hidden.txt" "hidden.txt", "a/b" "a-b", ".." "untitled".
std::string sanitise_name(std::string_view name);
// `name`, or "{folder}{stem} {n}{extension}" for the first n from 2 whose lower-cased form
// is not in `taken`; the result's lower-cased form is added to `taken`.
std::string distinct(std::set<std::string>& taken, std::string_view name);

// What the plan is made from, all read at one state of the store.
struct OriginalsReading {
  kernel::RankingGoal goal;
  store::PendingGraph graph;
  std::vector<store::Candidate> candidates;
  std::vector<std::string> documents;  // read for the decision's passages
};
// Under the caller's lock.
store::Result<OriginalsReading> read_originals(store::Store& store, std::string_view decision);

// The plan of the archive, made without the lock from what was read. `home` is the user's
// home folder (a common folder above it is not used to name a candidate's files). Fails as
// the graph's growth fails. Checks the disk.
store::Result<PlannedOriginals> plan_originals(OriginalsReading reading,
                                               std::optional<std::uint64_t> limit,
                                               const std::optional<std::filesystem::path>& home);
// Both under the caller's lock.
store::Result<PlannedOriginals> plan_originals(store::Store& store, std::string_view decision,
                                               std::optional<std::uint64_t> limit,
                                               const std::optional<std::filesystem::path>& home);
// Reads under the store lock, then plans without it; answers the plan and the decision's
// name, with $HOME as the home folder.
Result<std::pair<PlannedOriginals, std::string>> planned_originals(
    GuardedStore& store, std::string_view decision, std::optional<std::uint64_t> limit);

// Plans as `planned_originals`, then packs without the lock into `waiting`, sending "packing"
// after every entry. A file gone since planning is skipped and not counted. On failure the
// waiting file is removed. Answers the archive and the decision's name.
Result<std::pair<Written, std::string>> pack_originals(GuardedStore& store,
                                                       std::string_view decision,
                                                       std::optional<std::uint64_t> limit,
                                                       const std::filesystem::path& waiting,
                                                       const Progress& progress);

}  // namespace parimonde::desktop::exporting

// Proposing candidates, the first of two calls with the person between them: read the
// chosen file or folder (reading.hpp), set the readings against the person's own list of
// names when there is one, answer one Candidacy per record, and hold the whole reading in
// Pending until it is kept or a later one replaces it. Nothing is written to the
// workspace. Pending is locked only to replace what it holds, after the reading is done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/importing/sourced.hpp"
#include "apps/desktop/proposing/error.hpp"
#include "apps/desktop/proposing/reading.hpp"
#include "support/guarded.hpp"
#include "support/json_fwd.hpp"

namespace parimonde::desktop::proposing {

// The one reading waiting to be kept.
struct Held {
  std::string reading;  // the reading id: the chosen path, "#" and nanoseconds since the epoch
  std::string decision;
  std::vector<Reading> readings;  // every file that yielded records, after the list
  std::optional<std::filesystem::path> pictures;
  std::optional<std::filesystem::path> related;  // only when related files were asked for
};

// Managed state: at most one reading held at a time, behind its own mutex; the lock order
// is Pending first, then the store.
struct Pending : support::Guarded<std::optional<Held>> {};

// One proposed candidate: `id` is "{reading}:{record}", indices into Held::readings and
// their `found` lists.
struct Candidacy {
  std::string id;
  std::string title;
  std::string extract;   // the record's text as a person reads it
  std::string document;  // name_of the reading's path
  std::optional<std::string> sheet;
  std::uint64_t line_start = 0;  // 0 when none is known
  std::uint64_t line_end = 0;
  bool needs_review = false;  // written "NEEDS_REVIEW", else "ACCEPTED"
  bool listed = false;
  bool operator==(const Candidacy&) const = default;
};

struct Proposal {
  std::string reading;
  std::string decision;
  std::vector<std::string> listed;  // the cleaned list
  std::vector<Candidacy> candidates;
  std::vector<importing::Unread> unread;
};
// Compact, keys in the order "reading", "decision", "listed", "candidates" (each "id",
// "title", "extract", "document", "sheet", "line_start", "line_end", "state", "listed"),
// "unread".
void write(support::json::Writer& w, const Proposal& p);

struct Request {
  std::string decision;
  std::filesystem::path path;
  std::vector<std::string> listed;  // as the person gave it
  bool related_files = false;
  bool ocr_images = false;
};

// Reads, reconciles, answers and holds, in that order. Fails with the folder walk's
// sentence, or a poisoned Pending; either way what was held before stays.
Result<Proposal> propose(Pending& pending, const Request& request,
                         const std::optional<std::filesystem::path>& pictures,
                         const std::function<void(const Progress&)>& report);

// Each name trimmed of white space, empty ones and ASCII case-insensitive repeats dropped,
// the first spelling kept.
std::vector<std::string> cleaned(std::span<const std::string> listed);

// With a list: the placeholders the reading left in each document for a listed name go
// where another record carries that name, and every listed name no record carries stands
// once at the end of the first reading (made for the chosen path when there is none).
void reconcile(std::vector<Reading>& readings, std::span<const std::string> listed,
               const std::filesystem::path& chosen);

// A record's text as a person reads it, without its name in front, white space collapsed,
// at most 260 characters and "…", cut at a space when one stands at byte 131 or later;
// `needs_review` when nothing is left beyond the name (the extract is then the name).
struct Extract {
  std::string text;
  bool needs_review = false;
  bool operator==(const Extract&) const = default;
};
Extract extract_of(std::string_view content, std::string_view name);

// One Candidacy for every record of every reading, in order.
std::vector<Candidacy> candidacies(const std::vector<Reading>& readings,
                                   std::span<const std::string> listed);

}  // namespace parimonde::desktop::proposing

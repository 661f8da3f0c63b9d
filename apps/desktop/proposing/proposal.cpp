/*
 * Reads the chosen file or folder, answers one candidate per record and leaves the readings in
 * Pending for the keeping call. propose runs the steps: the list is cleaned, the documents read,
 * the readings reconciled with the list, the candidates made and the readings held. Candidate ids
 * are positions in the readings, so nothing may add, drop or reorder records between candidacies
 * and the hold.
 */
#include "apps/desktop/proposing/proposal.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/proposing/headings.hpp"
#include "ingest/path_names.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"
#include "interpret/blocks.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::proposing {
namespace {

namespace fs = std::filesystem;

// Counted in characters, while the next constant is a byte position; the two differ as soon as the
// text is not plain ASCII.
constexpr std::size_t kExtractCharacters = 260;
constexpr std::size_t kCutFromByte = 131;

bool among(std::span<const std::string> names, std::string_view name) {
  return std::ranges::any_of(names, [&](const std::string& n) { return same_name(n, name); });
}

// The time lets two readings of the same path be told apart, which is how keep_candidates notices
// that a reading was replaced. A clock set before the epoch counts as 0.
std::string reading_id(const fs::path& chosen) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return fmt::format("{}#{}", support::lossy_text(chosen), ns < 0 ? 0 : ns);
}

// The byte length of the first `n` characters of `text` (all of it when shorter); none
// when `text` has no more than `n` characters.
std::optional<std::size_t> bytes_of_first(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size(); ++count) {
    // Tested before stepping on, so a text of exactly `n` characters gives none. "abc" gives 2 for
    // n = 2 and none for n = 3.
    if (count == n) return at;
    // Steps over whole characters, so a cut never splits a multi-byte one.
    at += support::decode_utf8(text, at).size;
  }
  return std::nullopt;
}

}  // namespace

void write(support::json::Writer& w, const Proposal& p) {
  w.begin_object();
  w.key("reading").string(p.reading);
  w.key("decision").string(p.decision);
  w.key("listed").begin_array();
  for (const std::string& name : p.listed) w.string(name);
  w.end_array();
  w.key("candidates").begin_array();
  for (const Candidacy& c : p.candidates) {
    w.begin_object();
    w.key("id").string(c.id);
    w.key("title").string(c.title);
    w.key("extract").string(c.extract);
    w.key("document").string(c.document);
    w.key("sheet").optional(c.sheet);
    w.key("line_start").number(c.line_start);
    w.key("line_end").number(c.line_end);
    w.key("state").string(c.needs_review ? "NEEDS_REVIEW" : "ACCEPTED");
    w.key("listed").boolean(c.listed);
    w.end_object();
  }
  w.end_array();
  w.key("unread").begin_array();
  for (const importing::Unread& u : p.unread) write(w, u);
  w.end_array();
  w.end_object();
}

std::vector<std::string> cleaned(std::span<const std::string> listed) {
  std::vector<std::string> out;
  for (const std::string& name : listed) {
    const std::string_view trimmed = support::trim_white(name);
    // Compared with the names already taken, so the first spelling stays: " Ann ", "ANN", "", "Bo"
    // give "Ann" and "Bo".
    if (!trimmed.empty() && !among(out, trimmed)) out.emplace_back(trimmed);
  }
  return out;
}

void reconcile(std::vector<Reading>& readings, std::span<const std::string> listed,
               const fs::path& chosen) {
  // A placeholder is recognised as a listed name without text ids. Readings with no opened text
  // are passed over and keep such records.
  for (Reading& r : readings)
    if (!r.opened.text.empty())
      std::erase_if(r.found, [&](const importing::Sourced& s) {
        return s.proposed.texts.empty() && among(listed, s.proposed.name);
      });
  // Collected after the erasing, or a placeholder just removed would still count as carrying its
  // name. If two documents each held only a placeholder for "Ann", both are gone and one is added
  // below.
  std::vector<std::string> carried;
  for (const Reading& r : readings)
    for (const importing::Sourced& s : r.found) carried.push_back(s.proposed.name);
  // Expects a list without repeats, as cleaned returns it: `carried` does not grow here, so a
  // repeated name would be added twice.
  for (const std::string& name : listed) {
    if (among(carried, name)) continue;
    if (readings.empty()) readings.push_back({chosen, {}, {}, {}, std::nullopt});
    Reading& first = readings.front();
    first.found.push_back(
        {support::lossy_text(first.path), {name, {}, {}, {}}, {}, {}, std::nullopt});
  }
}

Extract extract_of(std::string_view content, std::string_view name) {
  const std::string_view t = support::trim_white(content);
  const std::string_view n = support::trim_white(name);
  std::string_view left = t;
  // The name must match exactly here, case included. "Pricing  costs\nmore" under the name
  // "Pricing" leaves "costs\nmore", which the loop below joins as "costs more".
  if (t.starts_with(n)) left = support::trim_white(t.substr(n.size()));
  // A record holding only its name is marked and shows that name. One with no content, such as a
  // placeholder, is marked too and its extract stays empty.
  Extract out{{}, left.empty()};
  for (const std::string_view word : support::words(left.empty() ? t : left)) {
    if (!out.text.empty()) out.text += ' ';
    out.text += word;
  }
  if (const auto cut = bytes_of_first(out.text, kExtractCharacters)) {
    out.text.resize(*cut);
    // Searched after the first cut, so it finds the last space that still fits. A space at byte
    // 250 ends the text there; if the last one is at byte 90, the word is cut at the character
    // limit instead.
    if (const std::size_t space = out.text.rfind(' ');
        space != std::string::npos && space >= kCutFromByte)
      out.text.resize(space);
    out.text += "\u2026";
  }
  return out;
}

std::vector<Candidacy> candidacies(const std::vector<Reading>& readings,
                                   std::span<const std::string> listed) {
  std::vector<Candidacy> out;
  for (std::size_t r = 0; r < readings.size(); ++r) {
    const Reading& reading = readings[r];
    const std::vector<interpret::Block> blocks = interpret::blocks(reading.opened.text);
    for (std::size_t i = 0; i < reading.found.size(); ++i) {
      const importing::Sourced& record = reading.found[i];
      Candidacy c{fmt::format("{}:{}", r, i),
                  record.proposed.name,
                  {},
                  name_of(reading.path),
                  record.sheet,
                  0,
                  0,
                  false,
                  among(listed, record.proposed.name)};
      bool placed = false;
      for (const std::string& id : record.proposed.texts) {
        const auto b = std::ranges::find(blocks, id, &interpret::Block::id);
        // An id that matches no block is passed over, and a record with no match keeps 0 for both
        // lines.
        if (b == blocks.end()) continue;
        c.line_start = placed ? std::min(c.line_start, b->line_start) : b->line_start;
        c.line_end = placed ? std::max(c.line_end, b->line_end) : b->line_end;
        placed = true;
      }
      Extract extract = extract_of(record.proposed.content, record.proposed.name);
      c.extract = std::move(extract.text);
      c.needs_review = extract.needs_review;
      out.push_back(std::move(c));
    }
  }
  return out;
}

Result<Proposal> propose(Pending& pending, const Request& request,
                         const std::optional<fs::path>& pictures,
                         const std::function<void(const Progress&)>& report) {
  std::error_code ec;
  // With an error code a path that cannot be examined counts as a file instead of throwing, and is
  // left to read_documents.
  const bool from_folder = fs::is_directory(request.path, ec);
  std::optional<fs::path> related;
  if (request.related_files) {
    if (from_folder)
      related = request.path;
    else if (request.path.has_parent_path())
      related = request.path.parent_path();
  }
  std::vector<std::string> listed = cleaned(request.listed);
  Outcome read = TRY(read_documents(
      {request.path, request.decision, listed, pictures, request.ocr_images, from_folder}, report));
  std::string id = reading_id(request.path);
  if (!listed.empty()) reconcile(read.readings, listed, request.path);
  // Built before the lock is taken, because the hold below moves the readings and the id away.
  Proposal proposal{id, request.decision, listed, candidacies(read.readings, listed),
                    std::move(read.unread)};
  {
    auto held = TRY(pending.lock());
    *held = Held{std::move(id), request.decision, std::move(read.readings), pictures,
                 std::move(related)};
  }
  return proposal;
}

}  // namespace parimonde::desktop::proposing

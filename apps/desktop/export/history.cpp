/*
 * Turns a decision's command log into CSV text and puts it at a chosen path. export_history holds
 * the store lock just long enough for history_rows to join three sources: the log, the preference
 * events and the provenance payloads. history_csv then works on those copied rows with the lock
 * released, and place supplies the descriptor that write_all fills. Evidence paths are shortened
 * in two spots: evidence_refs does it while a row is built, portable_evidence_json when the row is
 * written out, so evidence_data inside a HistoryRow still carries the full paths.
 */
#include "apps/desktop/export/history.hpp"

#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <map>

#include <fmt/core.h>

#include "command/command.hpp"
#include "command/history_line.hpp"
#include "export/csv.hpp"
#include "export/provenance.hpp"
#include "store/command_log.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"
#include "store/provenance.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace json = support::json;
using parimonde::exporting::csv_row;

// An absent key and a value that is not a string both give an empty text, so callers need no
// separate type check on a member.
std::string text_or_empty(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Flattens the snapshot's candidates into one cell. A candidate with side "left", id "c1" and
// evidence of field "price" gives "left/c1/price: " and the shortened locator; several are joined
// by "; ". A snapshot of another shape gives an empty text, not an error.
std::string evidence_refs(const json::Value& snapshot) {
  std::vector<std::string> refs;
  if (!snapshot.is_object()) return {};
  const auto candidates = snapshot.find("candidates");
  if (candidates == snapshot.end() || !candidates->is_array()) return {};
  for (const json::Value& c : *candidates) {
    if (!c.is_object()) continue;
    const std::string side = text_or_empty(c, "side");
    const std::string candidate = text_or_empty(c, "candidate_id");
    const auto evidence = c.find("evidence");
    if (evidence == c.end() || !evidence->is_array()) continue;
    for (const json::Value& e : *evidence) {
      if (!e.is_object()) continue;
      const std::string locator = text_or_empty(e, "locator");
      // The locator is the one part a reference can't do without. An empty side, candidate or
      // field still leaves its slashes, so the positions in the text keep their meaning.
      if (locator.empty()) continue;
      refs.push_back(fmt::format("{}/{}/{}: {}", side, candidate, text_or_empty(e, "field"),
                                 parimonde::exporting::portable_reference(locator)));
    }
  }
  return fmt::format("{}", fmt::join(refs, "; "));
}

// Compact, object members in sorted key order, broken bytes as U+FFFD.
std::string sorted_compact(const json::Value& v) {
  // The copy into nlohmann::json is what sorts the keys, since its objects are ordered maps. The
  // replace handler matters because the default one throws on bytes that are not UTF-8.
  return nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Loops because write may take fewer bytes than it was given. `written` grows after each
// successful call, so on failure it tells how much had gone out. `out` is touched on failure alone
// and must come in as a success.
void write_all(int fd, std::string_view bytes, std::uint64_t& written,
               support::Result<void, std::error_code>& out) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out = std::unexpected(std::error_code(errno, std::system_category()));
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written += static_cast<std::uint64_t>(n);
  }
}

}  // namespace

// Walks the tree in place. The member's own key decides what is cut, so a string is changed just
// when it is the direct value of one of the four keys below.
void portable_evidence_json(json::Value& value) {
  if (value.is_array()) {
    for (json::Value& item : value) portable_evidence_json(item);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    json::Value& member = it.value();
    // Objects and arrays are searched further whatever their key; numbers, booleans and null fall
    // through the checks at the top and stay as they are.
    if (!member.is_string()) {
      portable_evidence_json(member);
      continue;
    }
    const std::string& key = it.key();
    if (key == "path" || key == "document")
      member = parimonde::exporting::portable_document(member.get<std::string>());
    else if (key == "locator" || key == "source_ref")
      member = parimonde::exporting::portable_reference(member.get<std::string>());
  }
}

// The header and the cells are matched by position alone: a new column has to go in at the same
// place in both lists.
std::string history_csv(std::span<const HistoryRow> rows) {
  static const std::vector<std::string> header = {"step",
                                                  "when",
                                                  "state",
                                                  "action",
                                                  "subject",
                                                  "event_id",
                                                  "left_candidate_id",
                                                  "right_candidate_id",
                                                  "judge",
                                                  "judge_kind",
                                                  "source",
                                                  "criterion_version",
                                                  "blind",
                                                  "coverage_left",
                                                  "coverage_right",
                                                  "source_opens",
                                                  "evidence_refs",
                                                  "evidence_data",
                                                  "inference",
                                                  "notes"};
  std::string out = csv_row(header);
  for (const HistoryRow& r : rows) {
    std::string data = r.evidence_data;
    // A row without evidence has an empty text, which is not JSON, so its cell stays empty. Parsed
    // evidence is shortened and written again with sorted keys, which makes equal evidence give
    // equal text.
    if (auto parsed = json::parse(data)) {
      json::Value v = parsed->take_root();
      portable_evidence_json(v);
      data = sorted_compact(v);
    }
    const std::vector<std::string> cells = {std::to_string(r.step),
                                            std::to_string(r.when),
                                            r.state,
                                            r.action,
                                            r.subject,
                                            r.event_id,
                                            r.left_candidate_id,
                                            r.right_candidate_id,
                                            r.judge,
                                            r.judge_kind,
                                            r.source,
                                            r.criterion_version,
                                            r.blind,
                                            r.coverage_left,
                                            r.coverage_right,
                                            r.source_opens,
                                            r.evidence_refs,
                                            data,
                                            r.inference,
                                            r.notes};
    out += csv_row(cells);
  }
  return out;
}

// Loads the events and payloads once, then walks the log and looks them up by event id. Any failed
// store read ends the whole call; only a log entry whose command can't be read is passed over.
store::Result<std::vector<HistoryRow>> history_rows(store::Store& store,
                                                    std::string_view decision) {
  const std::string name = TRY(store::Decisions(store).decision_meta(decision)).name;
  std::map<std::string, kernel::PreferenceEvent, std::less<>> events;
  for (kernel::PreferenceEvent& e : TRY(store::History(store).load_events(decision)))
    events.emplace(std::string(e.id.view()), std::move(e));
  const store::ProvenancePayloads payloads =
      TRY(store::Provenance(store).decision_payloads(decision));
  std::vector<HistoryRow> rows;
  for (const store::CommandRow& entry : TRY(store::CommandLog(store).command_history(decision))) {
    auto command = command::Command::from_json(entry.command);
    // Steps keep the log's own seq, so leaving an entry out does not renumber those after it.
    if (!command) continue;
    HistoryRow row;
    row.step = entry.seq;
    row.when = entry.executed_at;
    row.state = entry.state;
    row.action = command->summary();
    row.subject = command::subject_of(store, *command).value_or("");
    if (command->get<command::ArchiveDecision>()) {
      // Takes the phrase out wherever it occurs, searching again from the start after each
      // removal. "Archive this comparison" would become "Archive", with the decision's name as the
      // subject.
      for (auto at = row.action.find(" this comparison"); at != std::string::npos;
           at = row.action.find(" this comparison"))
        row.action.erase(at, std::string_view(" this comparison").size());
      row.subject = name;
    }
    // The judgement columns stay empty for other commands. The event id and "direct" are set even
    // if the event is not among those loaded; the rest needs the event itself.
    if (const auto* recorded = command->get<command::RecordPreference>()) {
      row.event_id = std::string(recorded->event.view());
      row.inference = "direct";
      if (const auto found = events.find(row.event_id); found != events.end()) {
        const kernel::PreferenceEvent& e = found->second;
        row.left_candidate_id = std::string(e.left.view());
        row.right_candidate_id = std::string(e.right.view());
        // An event without attribution is put down to "owner", and its criterion version is left
        // empty.
        row.judge = e.attribution ? e.attribution->judge : "owner";
        // A suggestion that was accepted still counts as judged by the model. The source column
        // keeps the two cases apart.
        const bool model =
            e.source == kernel::Source::AI_SUGGESTED || e.source == kernel::Source::AI_ACCEPTED;
        row.judge_kind = model ? "model" : "human";
        row.source = std::string(kernel::token(e.source));
        if (e.attribution) row.criterion_version = std::to_string(e.attribution->criterion_version);
        row.blind = e.blind ? "true" : "false";
        if (const auto p = TRY(store::provenance_of(payloads, row.event_id))) {
          // Finds the side by candidate id, not by its place in the list. A side that is not
          // recorded gives an empty cell, which differs from a recorded zero, written "0.000".
          const auto coverage = [&](const kernel::CandidateId& c) -> std::string {
            const auto side = std::find_if(p->sides.begin(), p->sides.end(),
                                           [&](const auto& s) { return s.candidate == c; });
            return side == p->sides.end() ? std::string() : fmt::format("{:.3f}", side->coverage);
          };
          row.coverage_left = coverage(e.left);
          row.coverage_right = coverage(e.right);
          std::vector<std::string> opens;
          // An opening of media "m2" of candidate "c1" for 1500 ms reads "c1 / m2 about 1500ms";
          // without a duration the text ends after the media id.
          for (const auto& o : p->in_place)
            opens.push_back(fmt::format(
                "{} / {}{}", o.candidate.view(), o.media.view(),
                o.duration_ms ? fmt::format(" about {}ms", *o.duration_ms) : std::string()));
          row.source_opens = fmt::format("{}", fmt::join(opens, "; "));
          if (p->evidence_snapshot) {
            row.evidence_refs = evidence_refs(*p->evidence_snapshot);
            row.evidence_data = json::write(*p->evidence_snapshot);
          }
        }
      }
    }
    rows.push_back(std::move(row));
  }
  // Stable, so entries with equal steps keep the order in which the log gave them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const HistoryRow& a, const HistoryRow& b) { return a.step < b.step; });
  return rows;
}

Result<ExportOutcome> export_history(GuardedStore& guarded, std::string_view decision,
                                     const std::string& path) {
  // The lambda is there for the lock's lifetime: it is released on return, before the slower
  // formatting and disk work.
  const std::vector<HistoryRow> rows = TRY([&]() -> Result<std::vector<HistoryRow>> {
    auto lock = TRY(guarded.lock());
    return TRY(history_rows(*lock, decision));
  }());
  // The rows tell of one state; the file is made and written without the lock.
  const std::string bytes = history_csv(rows);
  TRY(place(path, [&](int fd, std::uint64_t& written) {
    // Starts as a success, as write_all expects, and carries a write error back to place.
    support::Result<void, std::error_code> out;
    write_all(fd, bytes, written, out);
    return out;
  }));
  // Counts steps, so the header line is not included: a log with no readable entries gives 0 and a
  // file holding the header alone.
  return ExportOutcome{path, rows.size()};
}

}  // namespace parimonde::desktop::exporting

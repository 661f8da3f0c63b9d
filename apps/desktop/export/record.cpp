/*
 * Turns one decision's stored rows into the account shown in an export, in two steps. The first
 * copies events, provenance payloads, counterbalancing and notes out of the store; the second
 * works on that copy, the graph and the candidate list alone. The second step does everything that
 * can fail at its start (events, then notes of compared pairs, then provenance), after which it
 * only fills in the record. Its lookup tables hold views and pointers into the reading, the
 * candidates and a local event list, so these must stay in place until it returns.
 */
#include "apps/desktop/export/record.hpp"

#include <algorithm>
#include <compare>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "store/annotations.hpp"
#include "store/history.hpp"
#include "store/provenance.hpp"
#include "store/summaries.hpp"

namespace parimonde::desktop::exporting {

namespace ex = parimonde::exporting;
using store::model::JudgementProvenance;

namespace {

// An accepted suggestion still counts as the model's judgement; every other source falls on the
// person's side of the census.
bool model_source(kernel::Source s) {
  return s == kernel::Source::AI_SUGGESTED || s == kernel::Source::AI_ACCEPTED;
}

// "{n} {noun}", with an "s" unless n is exactly 1.
std::string counted(std::uint64_t n, std::string_view noun) {
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

// What a model judge pulled, from its consumed-evidence summary.
std::string pulled(const support::json::Value& consumed) {
  // `blob_count` outranks the `blobs` array, even when it is 0; the array's length is used only if
  // the count is absent, negative or not an integer. Two candidates with a `blob_count` of 1 give
  // "evidence for 2 candidates and 1 file", while a `blob_count` of -1 beside three blobs counts 3
  // files.
  constexpr std::string_view kNothing = "nothing beyond the pair itself";
  if (!consumed.is_object()) return std::string(kNothing);
  std::uint64_t candidates = 0, files = 0;
  if (const auto c = consumed.find("candidates"); c != consumed.end() && c->is_array())
    candidates = c->size();
  const auto count = consumed.find("blob_count");
  const auto blobs = consumed.find("blobs");
  if (count != consumed.end() && count->is_number_unsigned())
    files = count->get<std::uint64_t>();
  else if (count != consumed.end() && count->is_number_integer() && count->get<std::int64_t>() >= 0)
    files = static_cast<std::uint64_t>(count->get<std::int64_t>());
  else if (blobs != consumed.end() && blobs->is_array())
    files = blobs->size();
  if (candidates == 0 && files == 0) return std::string(kNothing);
  if (files == 0) return fmt::format("evidence for {}", counted(candidates, "candidate"));
  if (candidates == 0) return counted(files, "file");
  return fmt::format("evidence for {} and {}", counted(candidates, "candidate"),
                     counted(files, "file"));
}

}  // namespace

store::Result<RecordReading> read_record(store::Store& store, std::string_view decision,
                                         std::optional<store::Counterbalancing> counterbalancing) {
  RecordReading reading;
  // Must come first: `failed` below looks into these rows to decide which error to return.
  reading.events = TRY(store::History(store).stored_events(decision));
  // An event that does not read is the answer before any later failure, as when the events
  // are made first.
  const auto failed = [&](store::StoreError error) -> store::StoreError {
    if (auto events = reading.events.events(); !events) return std::move(events.error());
    return error;
  };
  auto payloads = store::Provenance(store).decision_payloads(decision);
  if (!payloads) return std::unexpected(failed(std::move(payloads.error())));
  reading.provenance = std::move(*payloads);
  // A summary handed in by the caller spares the query; past this block the optional is set either
  // way.
  if (!counterbalancing) {
    auto read = store::Summaries(store).counterbalancing_summary(decision);
    if (!read) return std::unexpected(failed(std::move(read.error())));
    counterbalancing = *read;
  }
  reading.counterbalancing = *counterbalancing;
  auto notes = store::Annotations(store).annotations_for_pairs(decision);
  if (!notes) return std::unexpected(failed(std::move(notes.error())));
  reading.notes = std::move(*notes);
  return reading;
}

store::Result<ex::DecisionRecord> decision_record(store::Store& store, std::string_view decision,
                                                  const kernel::PreferenceGraph& graph,
                                                  const kernel::RankingStatus& status,
                                                  std::uint64_t inferred,
                                                  std::span<const store::Candidate> candidates) {
  return decision_record(TRY(read_record(store, decision)), graph, status, inferred, candidates);
}

store::Result<ex::DecisionRecord> decision_record(const RecordReading& reading,
                                                  const kernel::PreferenceGraph& graph,
                                                  const kernel::RankingStatus& status,
                                                  std::uint64_t inferred,
                                                  std::span<const store::Candidate> candidates) {
  std::unordered_map<std::string_view, std::string_view> titles;
  for (const store::Candidate& c : candidates) titles.emplace(c.id.view(), c.title);  // first wins
  // Returns an owned string, since the titles it looks up are only views into the candidates.
  auto shown = [&](std::string_view id) {
    const auto found = titles.find(id);
    return std::string(found == titles.end() ? id : found->second);
  };

  // Kept const and in place for the whole function, because `by_id` and the keys of `provenance`
  // point into its elements.
  const std::vector<kernel::PreferenceEvent> events = TRY(reading.events.events());
  // The notes of each pair ever compared, retired events included, in the order first
  // compared.
  std::vector<std::pair<const std::pair<std::string, std::string>*,
                        const std::vector<store::model::Annotation>*>>
      compared;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& e : events) {
    // The canonical order makes x against y and y against x one key, so a pair judged again the
    // other way round gives its notes once.
    auto pair = store::canonical_pair(e.left.view(), e.right.view());
    if (!seen.insert(pair).second) continue;
    const auto found = reading.notes.find(pair);
    if (found == reading.notes.end()) continue;
    // Reached only for a pair that some event compared; unreadable notes on any other pair do not
    // stop the record.
    if (!found->second) return std::unexpected(found->second.error());
    compared.emplace_back(&found->first, &*found->second);
  }
  std::unordered_map<std::string_view, const kernel::PreferenceEvent*> by_id;
  for (const auto& e : events) by_id.insert_or_assign(e.id.view(), &e);
  auto event_of = [&](std::string_view id) -> const kernel::PreferenceEvent* {
    const auto found = by_id.find(id);
    return found == by_id.end() ? nullptr : found->second;
  };

  const kernel::StandingRelations& relations = graph.relations();
  std::unordered_map<std::string_view, JudgementProvenance> provenance;
  // Each event id has its provenance parsed at most once, and one without provenance gets no
  // entry, so `provenance_of` below answers null for it.
  std::set<std::string_view> asked;
  for (const auto& r : relations) {
    const std::string_view id = relations.event_id(r);
    if (!event_of(id) || !asked.insert(id).second) continue;  // not among the events read
    auto read = store::provenance_of(reading.provenance, id);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read) provenance.emplace(id, std::move(**read));
  }
  auto provenance_of = [&](std::string_view id) -> const JudgementProvenance* {
    const auto found = provenance.find(id);
    return found == provenance.end() ? nullptr : &found->second;
  };
  auto judge_of = [](const kernel::PreferenceEvent& e) {
    return e.attribution ? e.attribution->judge : std::string();
  };
  // The relation's two candidates in its own order.
  auto pair_of = [&](const kernel::StandingRelation& r) {
    return std::pair<std::string_view, std::string_view>(graph.candidates()[r.first].view(),
                                                         graph.candidates()[r.second].view());
  };

  ex::DecisionRecord record;
  ex::JudgementCensus& census = record.census;
  // The key keeps a judge's own answers apart from model answers under the same name, giving two
  // rows. An event without attribution is tallied under the empty name.
  std::map<std::pair<std::string, bool>, std::uint64_t> tallies;  // judge, then person first
  for (const auto& r : relations) {
    const kernel::PreferenceEvent* e = event_of(relations.event_id(r));
    if (!e) continue;
    const bool model = model_source(e->source);
    ++tallies[{judge_of(*e), model}];
    ++(model ? census.by_model : census.by_person);
    if (e->blind) ++census.blind;
  }
  // Counts every standing relation, even one whose event was not found above, so it can exceed
  // `by_person` plus `by_model`.
  census.direct = relations.size();
  census.inferred = inferred;
  for (auto& [key, count] : tallies) census.judges.push_back({key.first, count, key.second});
  // Highest count first, then name. Stability matters for a judge with equal counts of both kinds:
  // the map yields false before true, so the person's row stays ahead of the model's.
  std::stable_sort(census.judges.begin(), census.judges.end(), [](const auto& a, const auto& b) {
    return a.count != b.count ? a.count > b.count : a.judge < b.judge;
  });

  record.counterbalancing = reading.counterbalancing;

  for (const auto& r : relations) {
    const std::string_view id = relations.event_id(r);
    const kernel::PreferenceEvent* e = event_of(id);
    const JudgementProvenance* p = provenance_of(id);
    // A relation is listed only if a model judged it and its provenance says what was consumed; a
    // person's answer is skipped even when it carries such evidence.
    if (!e || !model_source(e->source) || !p || !p->consumed_evidence) continue;
    const auto [left, right] = pair_of(r);
    record.model_evidence.push_back(
        {judge_of(*e), shown(left), shown(right), pulled(*p->consumed_evidence)});
  }

  // Asked by index over the graph's own candidates, so the query cannot be refused.
  const auto& ids = graph.candidates();
  // Starting `j` after `i` visits each unordered pair once and never a candidate with itself: four
  // candidates make six queries, and the work grows with the square of their number.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      const kernel::Relation rel =
          graph.relation_by_index(static_cast<kernel::Index>(i), static_cast<kernel::Index>(j));
      if (rel.is_inferred())
        record.gaps.inferred_pairs.push_back({shown(ids[i].view()), shown(ids[j].view())});
    }
  }

  for (const auto& r : relations) {
    const JudgementProvenance* p = provenance_of(relations.event_id(r));
    if (!p) continue;
    const auto [left, right] = pair_of(r);
    const store::model::SideViewing* least = nullptr;
    // `strong_order` is a total order over floating-point values, so a NaN cannot make the choice
    // depend on the order of the sides. On equal coverage the earlier side is kept.
    for (const auto& side : p->sides)
      if (!least || std::strong_order(side.coverage, least->coverage) < 0) least = &side;
    // At most one entry a relation, for its least viewed side, and strictly below half: 0.25 and
    // 1.0 report 0.25, while 0.5 and 1.0 report nothing.
    if (least && least->coverage < 0.5)
      record.gaps.coverage.push_back(
          {shown(left), shown(right), shown(least->candidate.view()), least->coverage});
    // Independent of coverage, so one relation can appear in both lists, with a row here for each
    // opening.
    for (const auto& opened : p->in_place)
      record.gaps.in_place.push_back({opened.duration_ms, shown(opened.candidate.view())});
  }
  record.gaps.cyclic = status.kind == kernel::RankingStatus::Kind::CYCLIC;

  // Follows the order in which pairs were first compared, and within a pair the order the reading
  // holds its notes in.
  for (const auto& [pair, notes] : compared)
    for (const auto& note : *notes)
      record.notes.push_back({shown(pair->first), shown(pair->second), note.author, note.note});
  return record;
}

}  // namespace parimonde::desktop::exporting

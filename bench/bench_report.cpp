// The Markdown report and the ranking CSV of a generated decision, from the export input
// to the bytes, and apart from them the decision record read from the store for it.
//
// 1,000 candidates, each with four attributes read out of documents (two with a sheet, one
// off a scanned page with a rectangle, one typed over by the user), a file, and notes;
// 3,000 answers on random pairs drawn from a hidden order (a tenth by a model judge with
// what it pulled, a fifth blind, every answer with its sides), and a note on every
// fiftieth pair. A splitmix64 generator makes it the same on every machine. A plain
// program printing the median of seven runs of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/export/record.hpp"
#include "bench/hidden_order.hpp"
#include "bench/split_mix.hpp"
#include "export/csv.hpp"
#include "export/markdown.hpp"
#include "store/annotations.hpp"
#include "store/attributes.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/media.hpp"
#include "store/provenance.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "store/workspaces.hpp"
#include "support/json.hpp"
#include "support/testing/temp_folder.hpp"

namespace {

using namespace parimonde;
using parimonde::bench::hidden_order_answer;
using parimonde::bench::SplitMix;
using store::model::AttributeValue;
using store::model::AttrValue;

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "set-up failed: %s\n", what);
  std::exit(1);
}

// Builds a value as if read out of a document: the span holds the text before the quote, the quote
// itself and the text after it. It draws one number from rng per call, so adding or moving a call
// changes the data generated after it. The provenance is always filled, which lets callers set
// sheet, page or rect through `->` without a check.
AttributeValue read_value(AttrValue value, std::string document, std::string quote, SplitMix& rng) {
  AttributeValue a;
  a.value = std::move(value);
  a.source = store::model::ValueSource::Extracted;
  store::model::Provenance p;
  p.document = std::move(document);
  p.span = {"The asking figure is ", std::move(quote),
            fmt::format(" as of week {}.", rng.below(52))};
  a.provenance = std::move(p);
  return a;
}

void fill(store::Store& s, std::size_t n, std::size_t answers) {
  SplitMix rng{n * 104729};
  // One transaction holds all the rows. Without it SQLite would commit the thousands of inserts
  // one by one, and set-up would take far longer.
  auto tx = store::sqlite::Transaction::begin(s.connection());
  must(bool(tx), "transaction");
  // The row names the workspace 'ws-default', so main inserts the first workspace before calling
  // fill. The id 'dec' is the one the later calls pass to reach this decision.
  must(bool(s.connection().execute(
           "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
           "VALUES ('dec', 'ws-default', 'Generated', '{\"goal\":\"rank_all\"}', 1)")),
       "decision");
  // All ids are made before the first candidate is stored, since the answers further down draw
  // their pairs from the full list.
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < n; ++k) ids.push_back(fmt::format("cand-{:016x}", rng.next()));
  store::Attributes attributes(s);
  for (std::size_t k = 0; k < n; ++k) {
    store::NewCandidate c;
    c.title = fmt::format("Flat {} on Street {}", k, rng.below(90));
    // The notes carry line breaks, list markers and, for even k, an ampersand, so the exports have
    // more than plain words to deal with.
    c.notes = fmt::format("Viewed on day {}.\n- kitchen is {}\n1. ask about the lease", k % 30,
                          k % 2 ? "small" : "large & bright");
    must(bool(store::Candidates(s).add_candidate("dec", ids[k], c)), "candidate");
    auto rent =
        read_value(AttrValue::currency(static_cast<std::int64_t>(rng.below(300000)), "GBP"),
                   "/home/ann/agents/prices.xlsx", fmt::format("£{}", rng.below(3000)), rng);
    rent.provenance->sheet = fmt::format("Week {}", k % 7);
    must(bool(attributes.set_attribute(ids[k], "rent", rent)), "rent");
    // Amounts are in hundredths: 100000 GBP here goes with the quote "£1,000".
    auto deposit = read_value(AttrValue::currency(100000, "GBP"), "/home/ann/agents/prices.xlsx",
                              "£1,000", rng);
    deposit.provenance->sheet = "prices";
    must(bool(attributes.set_attribute(ids[k], "deposit", deposit)), "deposit");
    auto area = read_value(AttrValue::number(40 + rng.below(60)), "/home/ann/scans/survey.pdf",
                           fmt::format("{} m²", 40 + k % 60), rng);
    // Pages count from 1: k = 39 gives page 40 and k = 40 starts again at page 1.
    area.provenance->page = k % 40 + 1;
    area.provenance->rect = store::model::FocalRegion{0.1f, 0.2f, 0.3f, 0.05f};
    area.provenance->confidence = 0.9f;
    must(bool(attributes.set_attribute(ids[k], "floor_area", area)), "area");
    auto rooms = read_value(AttrValue::number(3), "/home/ann/agents/list.csv", "3", rng);
    must(bool(attributes.set_attribute(ids[k], "rooms", rooms)), "rooms");
    // Comes after set_attribute, so the typed 4 is laid over a stored, extracted 3.
    must(bool(attributes.override_attribute(ids[k], "rooms", AttrValue::number(4))), "override");
    // This adds a row alone; no picture is written at the path it names.
    must(bool(s.connection().execute(
             "INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
             "VALUES (?1, ?2, ?3, 'IMAGE', 'PRIMARY', 0, 1)",
             "m-" + ids[k], ids[k], fmt::format("/home/ann/flats/Flat {}/front.jpg", k))),
         "media");
  }
  store::History history(s);
  store::Provenance provenance(s);
  // Parsed once, outside the loop, and copied into the provenance of each model answer.
  const auto consumed =
      support::json::parse(R"({"candidates":["a","b"],"blob_count":4})").value().take_root();
  for (std::size_t k = 0; k < answers; ++k) {
    auto e = hidden_order_answer(rng, ids, fmt::format("ev-{:06}", k));
    // Blind answers fall on k = 0, 5, 10 and model answers on k = 3, 13, 23, so no answer is both.
    // With 3,000 answers that makes 600 blind and 300 by the model.
    e.blind = k % 5 == 0;
    const bool model = k % 10 == 3;
    if (model) {
      e.source = kernel::Source::AI_SUGGESTED;
      e.attribution = kernel::Attribution{"Evaluator", 1, {"text"}};
    }
    // The answer is stored first, as the provenance recorded below refers to it by its id.
    must(bool(history.record_preference("dec", e, std::nullopt)), "answer");
    store::model::JudgementProvenance p;
    // Odd k shows the left candidate as A and even k the right one, with B taking the other. For k
    // = 0, A is e.right with 0.25 and B is e.left with 1.0; for k = 1, A is e.left and both have
    // 1.0. position_a must be set before sides, which dereferences it.
    p.position_a = k % 2 ? e.left : e.right;
    p.sides = {{"A", *p.position_a, k % 7 == 0 ? 0.25 : 1.0, {}},
               {"B", k % 2 ? e.right : e.left, 1.0, {}}};
    if (model) p.consumed_evidence = consumed;
    must(bool(provenance.record_judgement_provenance(e.id.view(), p)), "provenance");
    // Gives 60 notes for 3,000 answers, at k = 0, 50, up to 2950. The text holds an asterisk pair
    // and a bar, which mean emphasis and a table column in Markdown, so the report has to cope
    // with both.
    if (k % 50 == 0) {
      store::model::Annotation note;
      note.id = fmt::format("note-{:06}", k);
      note.subject.value = store::model::ComparisonSubject{e.left, e.right, 1};
      note.note = "The second one felt *darker* | smaller.";
      note.created = static_cast<std::int64_t>(k);
      must(bool(store::Annotations(s).add_annotation("dec", note)), "note");
    }
  }
  must(bool(tx->commit()), "commit");
}

double median_ms(const std::function<void()>& run) {
  std::vector<double> runs;
  for (int k = 0; k < 7; ++k) {
    const auto start = std::chrono::steady_clock::now();
    run();
    runs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // After sorting, index 7 / 2 = 3 is the middle of the seven times, with three on either side. A
  // slow first run, with cold caches, therefore does not move the result.
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main() {
  constexpr std::size_t kCandidates = 1000, kAnswers = 3000;
  support::testing::TempFolder folder;
  auto opened = store::Store::open(folder.file("workspace.parim"));
  must(bool(opened), "open");
  // A reference into `opened`, which must outlive every use of s.
  store::Store& s = *opened;
  must(bool(store::Workspaces(s).insert_first_workspace()), "workspace");
  fill(s, kCandidates, kAnswers);

  // Candidates, graph and ranking are prepared once, outside the timed steps, so their cost is in
  // none of the printed figures.
  auto candidates = store::Candidates(s).list_candidates("dec");
  must(bool(candidates), "candidates");
  auto graph = store::History(s).current_graph("dec");
  must(bool(graph), "graph");
  const kernel::Ranking ranking = kernel::rank(*graph, kernel::RankingGoal::rank_all());

  // Declared outside the lambda so that the record of the last run survives the timing and feeds
  // the report below.
  exporting::DecisionRecord record;
  const double record_ms = median_ms([&] {
    auto r = desktop::exporting::decision_record(s, "dec", *graph, ranking.status,
                                                 ranking.stats.inferred_relations, *candidates);
    must(bool(r), "record");
    record = std::move(*r);
  });
  // Set after the timing, because each run replaces the whole record and would wipe the owner.
  record.owner = "Ann";
  const exporting::ExportInput input{.name = "Generated",
                                     .ranking = ranking,
                                     .candidates = *candidates,
                                     .generated = "27 December 2026",
                                     .record = &record};
  std::size_t markdown_bytes = 0, csv_bytes = 0;
  // Keeping the size gives the byte count for the table and makes use of the result, so the work
  // is not thrown away unseen. The input does not change between runs.
  const double markdown_ms = median_ms([&] { markdown_bytes = exporting::markdown(input).size(); });
  const double csv_ms = median_ms([&] { csv_bytes = exporting::ranking_csv(input).size(); });

  std::printf("%zu candidates, %zu answers (%zu direct relations, %zu inferred pairs, %zu notes)\n",
              kCandidates, kAnswers, static_cast<std::size_t>(record.census.direct),
              record.gaps.inferred_pairs.size(), record.notes.size());
  std::puts("step            | milliseconds (median of 7) | bytes");
  std::printf("Markdown report | %26.1f | %zu\n", markdown_ms, markdown_bytes);
  std::printf("ranking CSV     | %26.1f | %zu\n", csv_ms, csv_bytes);
  // The bytes column stays empty: this step fills a structure from the store and produces no text.
  std::printf("decision_record | %26.1f |\n", record_ms);
  return 0;
}

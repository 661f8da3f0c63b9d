// ExportInput: what every document writer (the Markdown report, the ranking CSV, the print
// page) is written from, and DecisionRecord: the account of how the decision was reached.
// The pipeline assembles both once under the store lock; the writers only read them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/ranking.hpp"
#include "store/candidate.hpp"
#include "store/summaries.hpp"

namespace parimonde::exporting {

// One entry per distinct (judge, model) among the direct relations. `judge` is empty for
// the owner's own judgements.
struct JudgeTally {
  std::string judge;
  std::uint64_t count = 0;
  bool model = false;
  friend bool operator==(const JudgeTally&, const JudgeTally&) = default;
};

struct JudgementCensus {
  std::vector<JudgeTally> judges;  // count descending, then judge by bytes, person first
  std::uint64_t direct = 0;        // direct relations of the graph
  std::uint64_t inferred = 0;      // the ranking's inferred relations
  std::uint64_t by_person = 0;
  std::uint64_t by_model = 0;  // events of source AI_SUGGESTED or AI_ACCEPTED
  std::uint64_t blind = 0;
  friend bool operator==(const JudgementCensus&, const JudgementCensus&) = default;
};

// What one model judge pulled before answering one direct relation; names are display names.
struct ModelEvidence {
  std::string judge;
  std::string left;
  std::string right;
  std::string pulled;
  friend bool operator==(const ModelEvidence&, const ModelEvidence&) = default;
};

struct PairNames {
  std::string left;
  std::string right;
  friend bool operator==(const PairNames&, const PairNames&) = default;
};

// An answer given after less than half of one side was viewed.
struct CoverageGap {
  std::string left;
  std::string right;
  std::string side;  // the least-viewed side's candidate
  double coverage = 0;
  friend bool operator==(const CoverageGap&, const CoverageGap&) = default;
};

// A file opened in the application that owns it while a judgement was made.
struct InPlace {
  std::optional<std::int64_t> duration_ms;
  std::string candidate;
  friend bool operator==(const InPlace&, const InPlace&) = default;
};

struct Gaps {
  std::vector<PairNames> inferred_pairs;  // relations held by inference alone
  std::vector<CoverageGap> coverage;
  std::vector<InPlace> in_place;
  bool cyclic = false;
  friend bool operator==(const Gaps&, const Gaps&) = default;
};

// A current note on a compared pair; the names follow the pair with the smaller id first.
struct PairNote {
  std::string left;
  std::string right;
  std::string author;  // as stored, possibly empty
  std::string note;
  friend bool operator==(const PairNote&, const PairNote&) = default;
};

struct DecisionRecord {
  std::string owner;  // the name judgements made on this installation are shown under
  JudgementCensus census;
  std::vector<ModelEvidence> model_evidence;  // in the graph's order of direct relations
  store::Counterbalancing counterbalancing;
  Gaps gaps;
  std::vector<PairNote> notes;
  friend bool operator==(const DecisionRecord&, const DecisionRecord&) = default;
};

// Whether the record says anything: a writer leaves out its section when it does not.
bool has_content(const DecisionRecord& record);

// The candidates in the order the ranking gives them (nothing sorted here): each member of
// each row with its row, then every candidate no row placed, in input order.
struct Ordered {
  std::vector<std::pair<const kernel::RankRow*, const store::Candidate*>> ranked;
  std::vector<const store::Candidate*> unranked;
};

// Borrowed views, valid while one writer runs.
struct ExportInput {
  std::string_view name;
  const kernel::Ranking& ranking;
  std::span<const store::Candidate> candidates;  // id order, archived ones included
  // (video media path, one encoded still) and (sound media path, peaks), for the print page.
  std::span<const std::pair<std::string, std::string>> stills = {};
  std::span<const std::pair<std::string, std::vector<float>>> analyses = {};
  std::optional<std::string_view> generated = std::nullopt;  // the date text the page sent
  const DecisionRecord* record = nullptr;

  // A rank row's member with no candidate of that id is skipped.
  Ordered ordered() const;
};

}  // namespace parimonde::exporting

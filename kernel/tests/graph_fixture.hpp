// Short builders for the events of the graph tests.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kernel/event.hpp"
#include "kernel/graph.hpp"

namespace parimonde::kernel {

// Readable values in test failures.
inline void PrintTo(const Relation& r, std::ostream* os) {
  *os << token(r.code);
  // The kind is printed only where the relation has one; otherwise the code stands alone.
  if (r.has_kind()) *os << " " << token(r.kind);
}
// GoogleTest finds `PrintTo` by argument-dependent lookup, so it has to stay in the namespace of
// the type it prints. The numbers carry no labels and must be read in the order written here.
inline void PrintTo(const GraphStats& s, std::ostream* os) {
  *os << "{" << s.candidates << ", " << s.direct_relations << ", " << s.superseded_events << ", "
      << s.inferred_relations << ", " << s.unresolved_pairs << ", " << s.conflicted_pairs << ", "
      << s.skipped_pairs << ", " << s.conflicts << ", " << s.retired_relations << "}";
}

}  // namespace parimonde::kernel

namespace parimonde::kernel::testing {

// An empty slice and version 1 unless the test says otherwise.
inline Attribution judge(std::string name, std::vector<std::string> slice = {},
                         std::uint32_t version = 1) {
  return Attribution{std::move(name), version, std::move(slice)};
}

// `winner` stands on the left.
inline PreferenceEvent prefer(std::string id, std::string winner, std::string loser,
                              std::optional<Attribution> by = std::nullopt) {
  PreferenceEvent e;
  e.id = EventId(std::move(id));
  // Copied, not moved, because `winner` is needed once more for the outcome, where it is finally
  // moved from.
  e.left = CandidateId(winner);
  e.right = CandidateId(std::move(loser));
  e.outcome = Outcome::preferred(CandidateId(std::move(winner)));
  // Left empty, this makes the judgement the owner's.
  e.attribution = std::move(by);
  return e;
}

inline PreferenceEvent tie(std::string id, std::string a, std::string b,
                           std::optional<Attribution> by = std::nullopt) {
  PreferenceEvent e;
  e.id = EventId(std::move(id));
  e.left = CandidateId(std::move(a));
  e.right = CandidateId(std::move(b));
  e.outcome = Outcome::tie();
  e.attribution = std::move(by);
  return e;
}

inline PreferenceEvent skip(std::string id, std::string a, std::string b,
                            std::optional<Attribution> by = std::nullopt) {
  // Ids and attribution are filled in by `tie`; only the outcome is then replaced.
  PreferenceEvent e = tie(std::move(id), std::move(a), std::move(b), std::move(by));
  e.outcome = Outcome::skip();
  return e;
}

// Keeps the given order and any repeats.
inline std::vector<CandidateId> ids(std::initializer_list<const char*> texts) {
  std::vector<CandidateId> out;
  for (const char* t : texts) out.emplace_back(t);
  return out;
}

// Builds the filter from event ids. For example, `retire({"ev-1"}, {"ev-2"})` gives `retired` both
// ids and `undone` just `ev-2`.
inline Retired retire(std::initializer_list<const char*> retired,
                      std::initializer_list<const char*> undone = {}) {
  Retired r;
  for (const char* t : retired) r.retired.emplace(t);
  for (const char* t : undone) {
    // An undone event is entered as retired too, so callers name it once.
    r.retired.emplace(t);
    r.undone.emplace(t);
  }
  return r;
}

}  // namespace parimonde::kernel::testing

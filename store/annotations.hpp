// Annotations: notes in the workspace, the routing columns a note is filed under, the
// canonical order of a compared pair, and the reader of one result row.
//
// A note is never changed in place: an edit is a new row whose `supersedes` names the
// note it replaces, and a note is current while no row of the same decision and routing
// names it. Routing by subject:
//   comparison  COMPARISON, pair_left/pair_right the ids in byte order, criterion_version
//   candidate   CANDIDATE, candidate_id
//   media       MEDIA, candidate_id (the owner) and media_id
// so a candidate's own notes and its media's notes are one read, and a pair is found
// whichever side each candidate was shown on. subject_json keeps the sides as written.
// The operations insert and delete rows and never update one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/model/annotation.hpp"
#include "store/sqlite.hpp"

namespace parimonde::store {

// The routing columns of one note, derived from its subject.
struct SubjectColumns {
  std::string kind;  // "COMPARISON", "CANDIDATE" or "MEDIA"
  std::optional<std::string> candidate;
  std::optional<std::string> media;
  std::optional<std::string> pair_left;
  std::optional<std::string> pair_right;
  std::optional<std::int64_t> criterion_version;
  bool operator==(const SubjectColumns&) const = default;
};

SubjectColumns subject_columns(const model::AnnotationSubject& subject);

// The two ids, smaller first by bytes (a prefix is smaller); equal ids keep their order.
std::pair<std::string, std::string> canonical_pair(std::string_view a, std::string_view b);

// Each pair's current comparison notes, or the failure to read them, by the pair's ids in
// canonical order.
using PairNotes =
    std::map<std::pair<std::string, std::string>, Result<std::vector<model::Annotation>>>;

// A row of the columns id, subject_json, locus_json, note, author, supersedes, created_at.
// Corrupt when the subject or locus does not read (only white space may follow either
// value), Sqlite for a column of the wrong type.
Result<model::Annotation> read_annotation(const sqlite::Statement& row);

class Annotations : public Concern {
 public:
  using Concern::Concern;

  // Inserts the note with its routing columns; the database refuses a used id, an unknown
  // decision, a `supersedes` naming no note or the note itself. Corrupt, writing nothing,
  // for a locus number that is not finite.
  Result<void> add_annotation(std::string_view decision, const model::Annotation& note);
  // Found by id alone, in whatever decision; none when no row has it.
  Result<std::optional<model::Annotation>> annotation(std::string_view id);
  Result<std::optional<std::string>> annotation_decision(std::string_view id);
  // A note whose `supersedes` names `id`, or none.
  Result<std::optional<std::string>> annotation_successor(std::string_view id);
  // The note and its predecessors, oldest first, `id` last; empty for an unknown id. The
  // walk stops at a missing predecessor or an id met before.
  Result<std::vector<model::Annotation>> annotation_lineage(std::string_view id);
  // The same two reads over one decision's notes only: a note of another decision reads as
  // none, and a lineage stops before it.
  Result<std::optional<model::Annotation>> annotation_in(std::string_view decision,
                                                         std::string_view id);
  Result<std::vector<model::Annotation>> annotation_lineage_in(std::string_view decision,
                                                               std::string_view id);
  // Deletes the decision's note with that id; none there is success. A note that
  // superseded it stands as a first version (the schema clears its `supersedes`).
  Result<void> delete_annotation(std::string_view decision, std::string_view id);
  // The current comparison notes on the pair (either order, every criterion version),
  // newest first, equal times by id.
  Result<std::vector<model::Annotation>> annotations_for_pair(std::string_view decision,
                                                              std::string_view a,
                                                              std::string_view b);
  // The same for every pair of the decision in one walk: each pair's list, or the failure of
  // its first note that does not read, as `annotations_for_pair` gives it; a pair without
  // notes is left out. A database failure is the whole answer.
  Result<PairNotes> annotations_for_pairs(std::string_view decision);
  // The current notes on the candidate and on its media items (never comparison notes),
  // newest first, equal times by id.
  Result<std::vector<model::Annotation>> annotations_for_candidate(std::string_view decision,
                                                                   std::string_view candidate);
};

}  // namespace parimonde::store

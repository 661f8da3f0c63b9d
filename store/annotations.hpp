// Notes in the workspace: the routing columns a note is filed under, the canonical order
// of a compared pair, and the reader of one result row.
//
// A note is never changed in place: an edit is a new row whose `supersedes` names the
// note it replaces, and a note is current while no row of the same decision and routing
// names it. Routing by subject:
//   comparison  COMPARISON, pair_left/pair_right the ids in byte order, criterion_version
//   candidate   CANDIDATE, candidate_id
//   media       MEDIA, candidate_id (the owner) and media_id
// so a candidate's own notes and its media's notes are one read, and a pair is found
// whichever side each candidate was shown on. subject_json keeps the sides as written.
// The operations are members of Store (store/annotations.cpp); they insert rows and
// never update one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// A row of the columns id, subject_json, locus_json, note, author, supersedes, created_at.
// Corrupt when the subject or locus does not read (only white space may follow either
// value), Sqlite for a column of the wrong type.
Result<model::Annotation> read_annotation(const sqlite::Statement& row);

}  // namespace parimonde::store

// Notes on pairs, candidates and media: inserting one with its routing columns, reading
// one, its decision and its successor, walking its lineage, and the current-only lists.
#include "store/annotations.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "store/query.hpp"
#include "store/store.hpp"

namespace parimonde::store {

namespace {

constexpr std::string_view kNoteColumns =
    "SELECT id, subject_json, locus_json, note, author, supersedes, created_at FROM annotations ";

// One annotations row as stored, before its JSON texts are read.
struct RawNote {
  std::string id;
  std::string subject;
  std::string locus;
  std::string note;
  std::string author;
  std::optional<std::string> supersedes;
  std::int64_t created = 0;
};

sqlite::Result<RawNote> read_raw(const sqlite::Statement& s) {
  auto id = s.text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto subject = s.text(1);
  if (!subject) return std::unexpected(std::move(subject.error()));
  auto locus = s.text(2);
  if (!locus) return std::unexpected(std::move(locus.error()));
  auto note = s.text(3);
  if (!note) return std::unexpected(std::move(note.error()));
  auto author = s.text(4);
  if (!author) return std::unexpected(std::move(author.error()));
  auto supersedes = s.optional_text(5);
  if (!supersedes) return std::unexpected(std::move(supersedes.error()));
  auto created = s.int64(6);
  if (!created) return std::unexpected(std::move(created.error()));
  return RawNote{std::move(*id),     std::move(*subject),    std::move(*locus), std::move(*note),
                 std::move(*author), std::move(*supersedes), *created};
}

Result<model::Annotation> convert(RawNote raw) {
  auto subject = model::parse_annotation_subject(raw.subject);
  if (!subject) return std::unexpected(StoreError(subject.error()));
  auto locus = model::parse_annotation_locus(raw.locus);
  if (!locus) return std::unexpected(StoreError(locus.error()));
  return model::Annotation{std::move(raw.id),   std::move(*subject),   std::move(*locus),
                           std::move(raw.note), std::move(raw.author), std::move(raw.supersedes),
                           raw.created};
}

// Every row stepped first, so a database failure ends the call before any content is
// judged; then the first row that does not read decides. Whole or nothing.
Result<std::vector<model::Annotation>> read_notes(sqlite::Statement& stmt) {
  auto raws = query::rows(stmt, read_raw);
  if (!raws) return std::unexpected(std::move(raws.error()));
  std::vector<model::Annotation> notes;
  notes.reserve(raws->size());
  for (auto& raw : *raws) {
    auto note = convert(std::move(raw));
    if (!note) return std::unexpected(std::move(note.error()));
    notes.push_back(std::move(*note));
  }
  return notes;
}

// JSON has no form for an infinite or NaN number: written, it would become null and the
// note could never be read back.
bool finite(const model::AnnotationLocus& locus) {
  if (const auto* t = std::get_if<model::TimeRange>(&locus.value))
    return std::isfinite(t->start) && std::isfinite(t->end);
  if (const auto* r = std::get_if<model::FocalRegion>(&locus.value))
    return std::isfinite(r->x) && std::isfinite(r->y) && std::isfinite(r->width) &&
           std::isfinite(r->height);
  return true;
}

}  // namespace

std::pair<std::string, std::string> canonical_pair(std::string_view a, std::string_view b) {
  // string_view compares through char_traits<char>, which orders bytes as unsigned.
  if (b < a) return {std::string(b), std::string(a)};
  return {std::string(a), std::string(b)};
}

SubjectColumns subject_columns(const model::AnnotationSubject& subject) {
  SubjectColumns columns;
  if (const auto* c = std::get_if<model::ComparisonSubject>(&subject.value)) {
    auto [left, right] = canonical_pair(c->left.view(), c->right.view());
    columns.kind = "COMPARISON";
    columns.pair_left = std::move(left);
    columns.pair_right = std::move(right);
    columns.criterion_version = static_cast<std::int64_t>(c->criterion_version);
  } else if (const auto* c = std::get_if<model::CandidateSubject>(&subject.value)) {
    columns.kind = "CANDIDATE";
    columns.candidate = c->candidate.text();
  } else if (const auto* m = std::get_if<model::MediaSubject>(&subject.value)) {
    columns.kind = "MEDIA";
    columns.candidate = m->candidate.text();
    columns.media = m->media.text();
  }
  return columns;
}

Result<model::Annotation> read_annotation(const sqlite::Statement& row) {
  auto raw = read_raw(row);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return convert(std::move(*raw));
}

Result<void> Store::add_annotation(std::string_view decision, const model::Annotation& note) {
  if (!finite(note.locus))
    return std::unexpected(
        StoreError::corrupt("the place of note " + note.id + " holds a number that is not finite"));
  const SubjectColumns columns = subject_columns(note.subject);
  const std::string subject = model::json_text(note.subject);
  const std::string locus = model::json_text(note.locus);
  auto done = conn_.execute(
      "INSERT INTO annotations (id, decision_id, subject_kind, candidate_id, media_id, "
      "pair_left, pair_right, criterion_version, subject_json, locus_json, note, author, "
      "supersedes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14)",
      note.id, decision, columns.kind, columns.candidate, columns.media, columns.pair_left,
      columns.pair_right, columns.criterion_version, subject, locus, note.note, note.author,
      note.supersedes, note.created);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::optional<model::Annotation>> Store::annotation(std::string_view id) {
  auto stmt = query::bound(conn_, std::string(kNoteColumns) + "WHERE id = ?1", id);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto raw = query::first(*stmt, read_raw);
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (!*raw) return std::optional<model::Annotation>();
  auto note = convert(std::move(**raw));
  if (!note) return std::unexpected(std::move(note.error()));
  return std::optional<model::Annotation>(std::move(*note));
}

Result<std::optional<std::string>> Store::annotation_decision(std::string_view id) {
  auto stmt = query::bound(conn_, "SELECT decision_id FROM annotations WHERE id = ?1", id);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto found = query::first(*stmt, [](sqlite::Statement& s) { return s.text(0); });
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(*found);
}

Result<std::optional<std::string>> Store::annotation_successor(std::string_view id) {
  auto stmt = query::bound(conn_, "SELECT id FROM annotations WHERE supersedes = ?1 LIMIT 1", id);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto found = query::first(*stmt, [](sqlite::Statement& s) { return s.text(0); });
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(*found);
}

Result<std::vector<model::Annotation>> Store::annotation_lineage(std::string_view id) {
  std::vector<model::Annotation> lineage;
  std::set<std::string> visited;
  std::optional<std::string> next(id);
  // The visited set ends a chain that comes back on itself; each note is listed once.
  while (next && visited.insert(*next).second) {
    auto note = annotation(*next);
    if (!note) return std::unexpected(std::move(note.error()));
    if (!*note) break;
    next = (*note)->supersedes;
    lineage.push_back(std::move(**note));
  }
  std::reverse(lineage.begin(), lineage.end());
  return lineage;
}

Result<std::vector<model::Annotation>> Store::annotations_for_pair(std::string_view decision,
                                                                   std::string_view a,
                                                                   std::string_view b) {
  const auto [left, right] = canonical_pair(a, b);
  auto stmt =
      query::bound(conn_,
                   std::string(kNoteColumns) +
                       "WHERE decision_id = ?1 AND subject_kind = 'COMPARISON' AND pair_left = ?2 "
                       "AND pair_right = ?3 AND id NOT IN (SELECT supersedes FROM annotations "
                       "WHERE decision_id = ?1 AND pair_left = ?2 AND pair_right = ?3 "
                       "AND supersedes IS NOT NULL) ORDER BY created_at DESC, id",
                   decision, left, right);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return read_notes(*stmt);
}

Result<std::vector<model::Annotation>> Store::annotations_for_candidate(
    std::string_view decision, std::string_view candidate) {
  auto stmt = query::bound(conn_,
                           std::string(kNoteColumns) +
                               "WHERE decision_id = ?1 AND candidate_id = ?2 "
                               "AND id NOT IN (SELECT supersedes FROM annotations "
                               "WHERE decision_id = ?1 AND candidate_id = ?2 "
                               "AND supersedes IS NOT NULL) ORDER BY created_at DESC, id",
                           decision, candidate);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return read_notes(*stmt);
}

}  // namespace parimonde::store

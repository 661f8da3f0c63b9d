// Notes on pairs, candidates and media: inserting one with its routing columns, reading
// one, its decision and its successor, walking its lineage, deleting one, and the
// current-only lists.
#include "store/annotations.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "store/query.hpp"

namespace parimonde::store {

namespace {

// read_raw takes these columns by position, so their order is fixed; the trailing space lets a
// WHERE clause follow directly.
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

// Reads columns 0 to 6 and ignores later ones, so a query may add its own after them, as
// annotations_for_pairs does with 7 and 8.
sqlite::Result<RawNote> read_raw(const sqlite::Statement& s) {
  return RawNote{TRY(s.text(0)), TRY(s.text(1)),          TRY(s.text(2)), TRY(s.text(3)),
                 TRY(s.text(4)), TRY(s.optional_text(5)), TRY(s.int64(6))};
}

// The subject is parsed first, so when both texts are bad its error is the one returned. The other
// fields are moved out of the row.
Result<model::Annotation> convert(RawNote raw) {
  auto subject = TRY(model::parse_annotation_subject(raw.subject));
  auto locus = TRY(model::parse_annotation_locus(raw.locus));
  return model::Annotation{std::move(raw.id),   std::move(subject),    std::move(locus),
                           std::move(raw.note), std::move(raw.author), std::move(raw.supersedes),
                           raw.created};
}

// Every row stepped first, so a database failure ends the call before any content is
// judged; then the first row that does not read decides. Whole or nothing.
Result<std::vector<model::Annotation>> read_notes(sqlite::Statement& stmt) {
  return query::converted(stmt, read_raw, convert);
}

// JSON has no form for an infinite or NaN number: written, it would become null and the
// note could never be read back.
bool finite(const model::AnnotationLocus& locus) {
  if (const auto* t = std::get_if<model::TimeRange>(&locus.value))
    return std::isfinite(t->start) && std::isfinite(t->end);
  if (const auto* r = std::get_if<model::FocalRegion>(&locus.value))
    return std::isfinite(r->x) && std::isfinite(r->y) && std::isfinite(r->width) &&
           std::isfinite(r->height);
  // A locus of another kind is accepted as it is.
  return true;
}

// The first note of kNoteColumns followed by `where`, or none.
template <class... Args>
Result<std::optional<model::Annotation>> one_note(sqlite::Connection& conn, std::string_view where,
                                                  const Args&... args) {
  auto stmt = TRY(query::bound(conn, std::string(kNoteColumns) + std::string(where), args...));
  // No row is an empty answer, while a row whose JSON does not read is an error.
  auto raw = TRY(query::first(stmt, read_raw));
  if (!raw) return std::optional<model::Annotation>();
  return std::optional<model::Annotation>(TRY(convert(std::move(*raw))));
}

// The note `id` by `find` and the notes it supersedes, oldest first.
template <class Find>
Result<std::vector<model::Annotation>> lineage(std::string_view id, Find find) {
  // Follows supersedes back from id, newest first, and turns the list round at the end: with n3
  // replacing n2 and n2 replacing n1, n3 is collected first and the result is n1, n2, n3.
  std::vector<model::Annotation> notes;
  std::set<std::string> visited;
  std::optional<std::string> next(id);
  // The visited set ends a chain that comes back on itself; each note is listed once.
  while (next && visited.insert(*next).second) {
    // A failure here drops the notes gathered so far; a note that is not found only ends the walk,
    // so an unknown id gives an empty list.
    auto note = TRY(find(*next));
    if (!note) break;
    // Copied before the note is moved into the list.
    next = note->supersedes;
    notes.push_back(std::move(*note));
  }
  std::reverse(notes.begin(), notes.end());
  return notes;
}

}  // namespace

std::pair<std::string, std::string> canonical_pair(std::string_view a, std::string_view b) {
  // string_view compares through char_traits<char>, which orders bytes as unsigned.
  if (b < a) return {std::string(b), std::string(a)};
  return {std::string(a), std::string(b)};
}

SubjectColumns subject_columns(const model::AnnotationSubject& subject) {
  // Columns that the subject's kind does not use stay unset, which keeps comparison notes out of
  // lookups by candidate_id.
  SubjectColumns columns;
  if (const auto* c = std::get_if<model::ComparisonSubject>(&subject.value)) {
    // Filed in canonical order, so a note written on (b, a) and one on (a, b) share pair_left a
    // and pair_right b.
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
  return convert(TRY(read_raw(row)));
}

Result<void> Annotations::add_annotation(std::string_view decision, const model::Annotation& note) {
  if (!finite(note.locus))
    return std::unexpected(
        StoreError::corrupt("the place of note " + note.id + " holds a number that is not finite"));
  // The subject is stored twice: as columns the queries select by, and as JSON the note is rebuilt
  // from.
  const SubjectColumns columns = subject_columns(note.subject);
  TRY(conn_.execute(
      "INSERT INTO annotations (id, decision_id, subject_kind, candidate_id, media_id, "
      "pair_left, pair_right, criterion_version, subject_json, locus_json, note, author, "
      "supersedes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14)",
      note.id, decision, columns.kind, columns.candidate, columns.media, columns.pair_left,
      columns.pair_right, columns.criterion_version, model::json_text(note.subject),
      model::json_text(note.locus), note.note, note.author, note.supersedes, note.created));
  return {};
}

Result<std::optional<model::Annotation>> Annotations::annotation(std::string_view id) {
  return one_note(conn_, "WHERE id = ?1", id);
}

Result<std::optional<model::Annotation>> Annotations::annotation_in(std::string_view decision,
                                                                    std::string_view id) {
  // The id is ?1 and the decision ?2, the reverse of this method's parameters.
  return one_note(conn_, "WHERE id = ?1 AND decision_id = ?2", id, decision);
}

Result<std::optional<std::string>> Annotations::annotation_decision(std::string_view id) {
  auto stmt = TRY(query::bound(conn_, "SELECT decision_id FROM annotations WHERE id = ?1", id));
  return query::first(stmt, [](sqlite::Statement& s) { return s.text(0); });
}

// Looks across all decisions. Without an ORDER BY, which id comes back is open when several notes
// supersede the same one.
Result<std::optional<std::string>> Annotations::annotation_successor(std::string_view id) {
  auto stmt =
      TRY(query::bound(conn_, "SELECT id FROM annotations WHERE supersedes = ?1 LIMIT 1", id));
  return query::first(stmt, [](sqlite::Statement& s) { return s.text(0); });
}

Result<std::vector<model::Annotation>> Annotations::annotation_lineage(std::string_view id) {
  return lineage(id, [&](std::string_view at) { return annotation(at); });
}

Result<std::vector<model::Annotation>> Annotations::annotation_lineage_in(std::string_view decision,
                                                                          std::string_view id) {
  return lineage(id, [&](std::string_view at) { return annotation_in(decision, at); });
}

Result<void> Annotations::delete_annotation(std::string_view decision, std::string_view id) {
  // Both conditions must hold, so an id that belongs to another decision deletes nothing.
  TRY(conn_.execute("DELETE FROM annotations WHERE id = ?1 AND decision_id = ?2", id, decision));
  return {};
}

Result<std::vector<model::Annotation>> Annotations::annotations_for_pair(std::string_view decision,
                                                                         std::string_view a,
                                                                         std::string_view b) {
  const auto [left, right] = canonical_pair(a, b);
  // A note is left out when another on the same pair names it. The IS NOT NULL is needed: NOT IN
  // against a set holding NULL is never true, so a single first version, whose supersedes is NULL,
  // would empty the whole result. A note named only from another pair stays in the list.
  auto stmt = TRY(
      query::bound(conn_,
                   std::string(kNoteColumns) +
                       "WHERE decision_id = ?1 AND subject_kind = 'COMPARISON' AND pair_left = ?2 "
                       "AND pair_right = ?3 AND id NOT IN (SELECT supersedes FROM annotations "
                       "WHERE decision_id = ?1 AND pair_left = ?2 AND pair_right = ?3 "
                       "AND supersedes IS NOT NULL) ORDER BY created_at DESC, id",
                   decision, left, right));
  return read_notes(stmt);
}

Result<PairNotes> Annotations::annotations_for_pairs(std::string_view decision) {
  // The columns of kNoteColumns, then the pair.
  auto stmt = TRY(query::bound(
      conn_,
      "SELECT id, subject_json, locus_json, note, author, supersedes, created_at, pair_left, "
      "pair_right FROM annotations a WHERE decision_id = ?1 AND "
      "subject_kind = 'COMPARISON' AND pair_left IS NOT NULL AND pair_right IS NOT NULL AND "
      "NOT EXISTS (SELECT 1 FROM annotations s WHERE s.decision_id = ?1 AND s.pair_left = "
      "a.pair_left AND s.pair_right = a.pair_right AND s.supersedes = a.id) "
      "ORDER BY pair_left, pair_right, created_at DESC, id",
      decision));
  std::map<std::pair<std::string, std::string>, std::vector<RawNote>> raws;
  // All rows are read before the first is converted, so a database failure returns from the whole
  // method. push_back keeps the query's order, newest first, within each pair.
  while (TRY(stmt.step())) {
    RawNote raw = TRY(read_raw(stmt));
    raws[{TRY(stmt.text(7)), TRY(stmt.text(8))}].push_back(std::move(raw));
  }
  PairNotes out;
  // TRY returns from the enclosing lambda, so a note that does not read becomes the result of its
  // own pair and the other pairs keep their lists. With two notes where the second is bad, the
  // pair holds that error and not the first note.
  for (auto& [pair, notes] : raws)
    out.emplace(pair, [&]() -> Result<std::vector<model::Annotation>> {
      std::vector<model::Annotation> read;
      read.reserve(notes.size());
      for (RawNote& raw : notes) read.push_back(TRY(convert(std::move(raw))));
      return read;
    }());
  return out;
}

Result<std::vector<model::Annotation>> Annotations::annotations_for_candidate(
    std::string_view decision, std::string_view candidate) {
  // candidate_id is set for candidate and media notes alike, so one condition finds both. A media
  // note that names a candidate note of the same candidate also takes it off the list; the
  // subquery does not look at the kind.
  auto stmt = TRY(query::bound(conn_,
                               std::string(kNoteColumns) +
                                   "WHERE decision_id = ?1 AND candidate_id = ?2 "
                                   "AND id NOT IN (SELECT supersedes FROM annotations "
                                   "WHERE decision_id = ?1 AND candidate_id = ?2 "
                                   "AND supersedes IS NOT NULL) ORDER BY created_at DESC, id",
                               decision, candidate));
  return read_notes(stmt);
}

}  // namespace parimonde::store

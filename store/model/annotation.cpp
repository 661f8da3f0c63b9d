/*
 * Turns annotations, with the subject they are about and the place within it, into JSON and back.
 * Subject and locus are variants written as one flat object: a "kind" tag, then the chosen
 * variant's own fields beside it. Reading goes the other way, first finding the tag's position in
 * a table of names, then reading that variant's members from the same object. The table order
 * therefore ties writers and readers together. The member functions and the text parsers all end
 * in the same free readers, so a change of form is made once.
 */
#include "store/model/annotation.hpp"

#include <array>

#include "store/model/members.hpp"

namespace parimonde::store::model {

namespace {

// Indexed by the variant's index() when writing and matched by the case numbers when reading, so
// the order must follow the variant's alternatives. "candidate" is entry 1: it is written for
// index 1 and read back by case 1. Reordering one side alone would give objects the wrong tag.
constexpr std::array<std::string_view, 3> kSubjectKinds{"comparison", "candidate", "media"};
// The same rule holds here: "image_rect" is entry 2, written when the variant holds a FocalRegion
// and read back by case 2.
constexpr std::array<std::string_view, 4> kLocusKinds{"whole_comparison", "time_range",
                                                      "image_rect", "text_span"};

// Carries an error over into a result of another type, since a failed json::Result of one type
// cannot be returned as that of another.
template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// The variant named by "kind" (required, one of `kinds` byte for byte).
json::Result<std::size_t> read_kind(const json::Value& v, std::string_view expecting,
                                    std::span<const std::string_view> kinds) {
  auto fields = json::Fields::of(v, expecting);
  if (!fields) return fail<std::size_t>(std::move(fields.error()));
  auto tag = fields->require("kind");
  if (!tag) return fail<std::size_t>(std::move(tag.error()));
  // The answer is the tag's position in `kinds`, which the callers switch on; a tag outside the
  // list is an error, not a default.
  return json::as_token(**tag, kinds);
}

// Joins the outcome of reading the members with the value they were read into. The value may be
// only partly filled when reading failed, and is then dropped in favour of the error.
template <class T>
json::Result<T> done(json::Result<void> read, T value) {
  if (!read) return fail<T>(std::move(read.error()));
  return value;
}

constexpr auto kCandidate = kernel::CandidateId::read;
constexpr auto kMedia = MediaId::read;

}  // namespace

void write(json::Writer& w, const AnnotationSubject& s) {
  w.begin_object();
  w.key("kind").string(kSubjectKinds[s.value.index()]);
  if (const auto* c = std::get_if<AnnotationSubject::Comparison>(&s.value)) {
    w.key("left");
    c->left.write(w);
    w.key("right");
    c->right.write(w);
    w.key("criterion_version").number(static_cast<std::uint64_t>(c->criterion_version));
  } else if (const auto* c = std::get_if<AnnotationSubject::Candidate>(&s.value)) {
    w.key("candidate");
    c->candidate.write(w);
  } else if (const auto* m = std::get_if<AnnotationSubject::Media>(&s.value)) {
    w.key("candidate");
    m->candidate.write(w);
    w.key("media");
    m->media.write(w);
  }
  w.end_object();
}

// A whole comparison matches none of the branches and is written as its kind alone.
void write(json::Writer& w, const AnnotationLocus& l) {
  w.begin_object();
  w.key("kind").string(kLocusKinds[l.value.index()]);
  if (const auto* t = std::get_if<AnnotationLocus::TimeRange>(&l.value)) {
    w.key("start").number(t->start).key("end").number(t->end);
  } else if (const auto* r = std::get_if<FocalRegion>(&l.value)) {
    // Only the region's fields are wanted here, since the object is already open and the tag must
    // share it; nesting a full region would not read back.
    write_region_fields(w, *r);
  } else if (const auto* s = std::get_if<TextSpan>(&l.value)) {
    write_span_fields(w, *s);
  }
  w.end_object();
}

void write(json::Writer& w, const Annotation& a) {
  w.begin_object();
  w.key("id").string(a.id);
  w.key("subject");
  write(w, a.subject);
  w.key("locus");
  write(w, a.locus);
  w.key("note").string(a.note);
  w.key("author").string(a.author);
  // An annotation that replaces none is written with a null here, not without the key.
  w.key("supersedes").optional(a.supersedes);
  w.key("created").number(a.created);
  w.end_object();
}

void write(json::Writer& w, const std::vector<Annotation>& list) {
  w.begin_array();
  for (const auto& a : list) write(w, a);
  w.end_array();
}

std::string json_text(const AnnotationSubject& s) { return json::text_of(s); }

std::string json_text(const AnnotationLocus& l) { return json::text_of(l); }

std::string json_text(const Annotation& a) { return json::text_of(a); }

json::Result<AnnotationSubject> read_annotation_subject(const json::Value& v) {
  constexpr std::string_view kExpecting = "internally tagged enum AnnotationSubject";
  auto kind = read_kind(v, kExpecting, kSubjectKinds);
  if (!kind) return fail<AnnotationSubject>(std::move(kind.error()));
  constexpr auto R = Presence::Required;
  switch (*kind) {
    case 0: {
      AnnotationSubject::Comparison c;
      // The members are read into the local in a statement of its own, before the value is moved
      // into the result; folding the two into one call would leave their order open and could move
      // an empty value.
      auto read = read_members(v, kExpecting,
                               {{"left", R, into(c.left, kCandidate)},
                                {"right", R, into(c.right, kCandidate)},
                                {"criterion_version", R, into(c.criterion_version, json::as_u32)}});
      return done(std::move(read), AnnotationSubject{std::move(c)});
    }
    case 1: {
      AnnotationSubject::Candidate c;
      auto read = read_members(v, kExpecting, {{"candidate", R, into(c.candidate, kCandidate)}});
      return done(std::move(read), AnnotationSubject{std::move(c)});
    }
    // Entry 2, "media", is the only kind left, as read_kind has refused unknown tags. A fourth
    // kind needs its own case, or it would be read as media.
    default: {
      AnnotationSubject::Media m;
      auto read = read_members(
          v, kExpecting,
          {{"candidate", R, into(m.candidate, kCandidate)}, {"media", R, into(m.media, kMedia)}});
      return done(std::move(read), AnnotationSubject{std::move(m)});
    }
  }
}

json::Result<AnnotationLocus> read_annotation_locus(const json::Value& v) {
  constexpr std::string_view kExpecting = "internally tagged enum AnnotationLocus";
  auto kind = read_kind(v, kExpecting, kLocusKinds);
  if (!kind) return fail<AnnotationLocus>(std::move(kind.error()));
  constexpr auto R = Presence::Required;
  constexpr auto O = Presence::Optional;
  switch (*kind) {
    case 0:
      return AnnotationLocus{AnnotationLocus::WholeComparison{}};
    case 1: {
      AnnotationLocus::TimeRange t;
      auto read = read_members(
          v, kExpecting,
          {{"start", R, into(t.start, json::as_f64)}, {"end", R, into(t.end, json::as_f64)}});
      return done(std::move(read), AnnotationLocus{t});
    }
    case 2: {
      // The region's fields lie beside the tag, so the region reader is given the same object
      // rather than a nested one.
      auto region = read_focal_region(v);
      if (!region) return fail<AnnotationLocus>(std::move(region.error()));
      return AnnotationLocus{*region};
    }
    default: {
      TextSpan s;
      // Only the quote must be there; a span without surrounding text on one or both sides still
      // reads.
      auto read = read_members(v, kExpecting,
                               {{"before", O, into(s.before, json::as_string)},
                                {"quote", R, into(s.quote, json::as_string)},
                                {"after", O, into(s.after, json::as_string)}});
      return done(std::move(read), AnnotationLocus{std::move(s)});
    }
  }
}

// Subject and locus are read by their own readers, so an unknown kind in either fails the whole
// annotation.
json::Result<Annotation> read_annotation(const json::Value& v) {
  Annotation a;
  constexpr auto R = Presence::Required;
  auto read = read_members(
      v, "struct Annotation",
      {{"id", R, into(a.id, json::as_string)},
       {"subject", R, into(a.subject, read_annotation_subject)},
       {"locus", R, into(a.locus, read_annotation_locus)},
       {"note", R, into(a.note, json::as_string)},
       {"author", R, into(a.author, json::as_string)},
       {"supersedes", Presence::Optional, into_optional(a.supersedes, json::as_string)},
       {"created", R, into(a.created, json::as_i64)}});
  return done(std::move(read), std::move(a));
}

// Reads a list through the single reader, the counterpart of the array writer above.
json::Result<std::vector<Annotation>> read_annotations(const json::Value& v) {
  return read_list(v, read_annotation);
}

json::Result<AnnotationSubject> AnnotationSubject::deserialize(const json::Value& v) {
  return read_annotation_subject(v);
}

json::Result<AnnotationLocus> AnnotationLocus::deserialize(const json::Value& v) {
  return read_annotation_locus(v);
}

void Annotation::serialize(json::Writer& w) const { write(w, *this); }

json::Result<Annotation> Annotation::deserialize(const json::Value& v) {
  return read_annotation(v);
}

// For a subject stored as text on its own; it accepts what json_text of a subject writes.
json::Result<AnnotationSubject> parse_annotation_subject(std::string_view text) {
  return json::read_text(text, read_annotation_subject);
}

json::Result<AnnotationLocus> parse_annotation_locus(std::string_view text) {
  return json::read_text(text, read_annotation_locus);
}

}  // namespace parimonde::store::model

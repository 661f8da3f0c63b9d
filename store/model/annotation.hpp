// Annotation: a note on a comparison, a candidate or one media item of a candidate,
// optionally pinned to a place inside it, with its JSON form.
//
// An annotation is never changed once written: new words are a new annotation whose
// `supersedes` names the one replaced. The records check only their shape: they do not
// order a comparison's candidates, compare `supersedes` with `id`, require words or bound
// any number.
//
// JSON form, compact, keys in this order:
//   {"id":…,"subject":{…},"locus":{…},"note":…,"author":…,"supersedes":…|null,"created":…}
// A subject is {"kind":"comparison","left":…,"right":…,"criterion_version":…},
// {"kind":"candidate","candidate":…} or {"kind":"media","candidate":…,"media":…}; a locus
// is {"kind":"whole_comparison"}, {"kind":"time_range","start":…,"end":…},
// {"kind":"image_rect","x":…,"y":…,"width":…,"height":…} or
// {"kind":"text_span","before":…,"quote":…,"after":…}. A time range's numbers are written
// as the shortest decimal for 64 bits, a rectangle's for 32 bits.
//
// Reading (members.hpp): keys in any order, "kind" anywhere in its object and matched
// byte for byte; unknown keys dropped; every field required except "supersedes" (absent or
// null: none) and a span's "before" and "after" (absent: empty); null elsewhere is the
// wrong type; "criterion_version" an integer 0..2^32-1, "created" a signed 64-bit
// integer (3.0 is refused); floats take any JSON number, and a rectangle coordinate too
// large for 32 bits is refused, since it could never be written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/ids.hpp"
#include "store/model/codec.hpp"
#include "store/model/media.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::store::model {

// The alternatives of a subject, defined ahead of it so that its variant can be built.
struct ComparisonSubject {
  kernel::CandidateId left;
  kernel::CandidateId right;
  std::uint32_t criterion_version = 0;  // the criterion wording the pair was compared under
  bool operator==(const ComparisonSubject&) const = default;
};
struct CandidateSubject {
  kernel::CandidateId candidate;
  bool operator==(const CandidateSubject&) const = default;
};
struct MediaSubject {
  kernel::CandidateId candidate;  // the item's owner
  MediaId media;
  bool operator==(const MediaSubject&) const = default;
};

// What a note is about. Alternatives in token order: "comparison", "candidate", "media".
struct AnnotationSubject {
  using Comparison = ComparisonSubject;
  using Candidate = CandidateSubject;
  using Media = MediaSubject;

  std::variant<Comparison, Candidate, Media> value;
  bool operator==(const AnnotationSubject&) const = default;

  // Same as read_annotation_subject.
  static json::Result<AnnotationSubject> deserialize(const json::Value& v);
};

struct WholeComparison {
  bool operator==(const WholeComparison&) const = default;
};
// A stretch of a recording; screens read both ends as fractions of its length, the record
// takes any finite numbers in any order.
struct TimeRange {
  double start = 0;
  double end = 0;
  bool operator==(const TimeRange&) const = default;
};

// Where in the subject a note points. Alternatives in token order: "whole_comparison",
// "time_range", "image_rect", "text_span".
struct AnnotationLocus {
  using WholeComparison = model::WholeComparison;
  using TimeRange = model::TimeRange;
  using ImageRect = FocalRegion;
  using TextSpan = model::TextSpan;

  std::variant<WholeComparison, TimeRange, ImageRect, TextSpan> value;
  // Numbers compare as floating point: 0 equals -0.
  bool operator==(const AnnotationLocus&) const = default;

  // Same as read_annotation_locus.
  static json::Result<AnnotationLocus> deserialize(const json::Value& v);
};

struct Annotation {
  std::string id;
  AnnotationSubject subject;
  AnnotationLocus locus;
  std::string note;
  std::string author;                     // empty: the owner in their own window
  std::optional<std::string> supersedes;  // id of the note this one replaces
  std::int64_t created = 0;               // milliseconds since the Unix epoch
  bool operator==(const Annotation&) const = default;

  // Same as write(w, *this) and read_annotation.
  void serialize(json::Writer& w) const;
  static json::Result<Annotation> deserialize(const json::Value& v);
};

void write(json::Writer& w, const AnnotationSubject& s);
void write(json::Writer& w, const AnnotationLocus& l);
void write(json::Writer& w, const Annotation& a);
void write(json::Writer& w, const std::vector<Annotation>& list);
std::string json_text(const AnnotationSubject& s);
std::string json_text(const AnnotationLocus& l);
std::string json_text(const Annotation& a);

// Readers of a parsed value (a member of a stored command); the whole record or the first
// refusal.
json::Result<AnnotationSubject> read_annotation_subject(const json::Value& v);
json::Result<AnnotationLocus> read_annotation_locus(const json::Value& v);
json::Result<Annotation> read_annotation(const json::Value& v);
json::Result<std::vector<Annotation>> read_annotations(const json::Value& v);

// Readers of a whole text (a store column): only white space may follow the object.
json::Result<AnnotationSubject> parse_annotation_subject(std::string_view text);
json::Result<AnnotationLocus> parse_annotation_locus(std::string_view text);

}  // namespace parimonde::store::model

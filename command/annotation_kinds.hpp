// The kinds that write and delete notes. A note is never changed in place: an edit is a
// new note superseding the old one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/model/annotation.hpp"

namespace parimonde::command {

struct Annotate {
  static constexpr std::string_view kOp = "annotate";
  store::model::Annotation annotation;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("annotation", s.annotation);
  }
  friend bool operator==(const Annotate&, const Annotate&) = default;
};

// Deletes one note by id.
struct Unannotate {
  static constexpr std::string_view kOp = "unannotate";
  std::string annotation;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("annotation", s.annotation);
  }
  friend bool operator==(const Unannotate&, const Unannotate&) = default;
};

// Deletes the named note and every earlier version of it.
struct ClearAnnotation {
  static constexpr std::string_view kOp = "clear_annotation";
  std::string head;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("head", s.head);
  }
  friend bool operator==(const ClearAnnotation&, const ClearAnnotation&) = default;
};

// Writes notes back exactly as they were, in list order (oldest first for a lineage).
struct RestoreAnnotation {
  static constexpr std::string_view kOp = "restore_annotation";
  std::vector<store::model::Annotation> annotations;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("annotations", s.annotations);
  }
  friend bool operator==(const RestoreAnnotation&, const RestoreAnnotation&) = default;
};

}  // namespace parimonde::command

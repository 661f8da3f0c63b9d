// The import and its undo record, with their nested records, which follow a command's
// convention without an "op" member. Lists marked `opt` read as empty when absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/reading_kinds.hpp"
#include "kernel/ids.hpp"
#include "store/model/attribute_value.hpp"
#include "store/model/media.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::command {

// One media file to attach, under an id minted by the importer.
struct ImportedMedia {
  static constexpr std::string_view kName = "struct ImportedMedia";
  store::model::MediaId media;
  std::string path;
  store::model::MediaKind kind = store::model::MediaKind::Other;
  store::model::MediaRole role = store::model::MediaRole::Primary;
  std::optional<std::string> checksum;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("media", s.media);
    v.req("path", s.path);
    v.req("kind", s.kind);
    v.req("role", s.role);
    v.opt("checksum", s.checksum);
  }
  friend bool operator==(const ImportedMedia&, const ImportedMedia&) = default;
};

// The blocks of one document with who holds them.
struct ImportedReading {
  static constexpr std::string_view kName = "struct ImportedReading";
  std::string document;
  std::vector<store::model::SourceBlock> blocks;
  std::vector<BlockPlacement> placements;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("document", s.document);
    v.req("blocks", s.blocks);
    v.req("placements", s.placements);
  }
  friend bool operator==(const ImportedReading&, const ImportedReading&) = default;
};

// One candidate to create.
struct Imported {
  static constexpr std::string_view kName = "struct Imported";
  kernel::CandidateId candidate;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> content;
  std::vector<ImportedReading> readings;
  std::vector<ImportedMedia> media;
  store::model::AttributeList attributes;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("title", s.title);
    v.opt("subtitle", s.subtitle);
    v.opt("content", s.content);
    v.opt("readings", s.readings);
    v.req("media", s.media);
    v.req("attributes", s.attributes);
  }
  friend bool operator==(const Imported&, const Imported&) = default;
};

// A refreshed candidate's new content; none leaves the candidate without content.
struct RefreshedContent {
  static constexpr std::string_view kName = "struct RefreshedContent";
  std::optional<std::string> value;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.opt("value", s.value);
  }
  friend bool operator==(const RefreshedContent&, const RefreshedContent&) = default;
};

// One existing candidate brought to a given state; everything it does not name stays.
struct Refreshed {
  static constexpr std::string_view kName = "struct Refreshed";
  kernel::CandidateId candidate;
  std::optional<RefreshedContent> content;  // none: the content is left as it is
  std::vector<ImportedReading> readings;
  std::vector<ImportedMedia> attach;
  std::vector<store::model::MediaId> detach;
  store::model::ChecksumList checksums;
  store::model::RoleList roles;
  store::model::AttributeChanges attributes;  // a none value deletes the attribute

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.opt("content", s.content);
    v.opt("readings", s.readings);
    v.opt("attach", s.attach);
    v.opt("detach", s.detach);
    v.opt("checksums", s.checksums);
    v.opt("roles", s.roles);
    v.opt("attributes", s.attributes);
  }
  friend bool operator==(const Refreshed&, const Refreshed&) = default;
};

struct Import {
  static constexpr std::string_view kOp = "import";
  std::vector<Imported> created;
  std::vector<Refreshed> refreshed;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("created", s.created);
    v.req("refreshed", s.refreshed);
  }
  friend bool operator==(const Import&, const Import&) = default;
};

// Only ever an import's inverse; cannot be undone itself.
struct Unimport {
  static constexpr std::string_view kOp = "unimport";
  std::vector<kernel::CandidateId> removed;
  std::vector<Refreshed> restored;
  std::vector<std::string> readings;  // documents whose blocks go from the decision
  // Documents the import read over an earlier reading, put back as they stood.
  std::vector<ImportedReading> earlier_readings;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("removed", s.removed);
    v.req("restored", s.restored);
    v.opt("readings", s.readings);
    v.opt("earlier_readings", s.earlier_readings);
  }
  friend bool operator==(const Unimport&, const Unimport&) = default;
};

}  // namespace parimonde::command

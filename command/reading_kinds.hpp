// The kinds that record and forget a document's reading, place its blocks with
// candidates and create the candidates read out of a document; with their nested records,
// which follow a command's convention without an "op" member (`kName` is what a refusal
// says was expected).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ids.hpp"
#include "store/model/media.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::command {

// One holding of a block: the candidate and how the holding was placed.
struct Holder {
  static constexpr std::string_view kName = "struct Holder";
  kernel::CandidateId candidate;
  store::model::PlacedBy placed_by = store::model::PlacedBy::Reader;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("placed_by", s.placed_by);
  }
  friend bool operator==(const Holder&, const Holder&) = default;
};

// The whole holder set of one block after the command; empty leaves the block unclaimed.
struct BlockPlacement {
  static constexpr std::string_view kName = "struct BlockPlacement";
  std::string block;
  std::vector<Holder> held_by;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("block", s.block);
    v.req("held_by", s.held_by);
  }
  friend bool operator==(const BlockPlacement&, const BlockPlacement&) = default;
};

// One attribute value as a document reader found it, before it is typed.
struct Extracted {
  static constexpr std::string_view kName = "struct Extracted";
  std::string key;
  std::string value;
  std::string source_ref;
  std::optional<store::model::Provenance> provenance;
  bool proposed = false;  // waits for a person's review

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("key", s.key);
    v.req("value", s.value);
    v.req("source_ref", s.source_ref);
    v.opt("provenance", s.provenance);
    v.req("proposed", s.proposed);
  }
  friend bool operator==(const Extracted&, const Extracted&) = default;
};

// One file of an interpreted candidate.
struct Attached {
  static constexpr std::string_view kName = "struct Attached";
  std::string path;
  store::model::MediaKind kind = store::model::MediaKind::Other;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("path", s.path);
    v.req("kind", s.kind);
  }
  friend bool operator==(const Attached&, const Attached&) = default;
};

// One candidate read out of a document.
struct Interpreted {
  static constexpr std::string_view kName = "struct Interpreted";
  kernel::CandidateId candidate;
  std::string title;    // stored untrimmed
  std::string content;  // may be empty
  std::vector<Extracted> attributes;
  std::vector<Attached> media;  // absent reads as empty

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("title", s.title);
    v.req("content", s.content);
    v.req("attributes", s.attributes);
    v.opt("media", s.media);
  }
  friend bool operator==(const Interpreted&, const Interpreted&) = default;
};

// Every block of a document after the reading, filed under `document`.
struct RecordReading {
  static constexpr std::string_view kOp = "record_reading";
  std::string document;
  std::vector<store::model::SourceBlock> blocks;
  std::vector<BlockPlacement> placements;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("document", s.document);
    v.req("blocks", s.blocks);
    v.req("placements", s.placements);
  }
  friend bool operator==(const RecordReading&, const RecordReading&) = default;
};

struct ForgetReading {
  static constexpr std::string_view kOp = "forget_reading";
  std::string document;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("document", s.document);
  }
  friend bool operator==(const ForgetReading&, const ForgetReading&) = default;
};

struct PlaceBlocks {
  static constexpr std::string_view kOp = "place_blocks";
  std::vector<BlockPlacement> placements;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("placements", s.placements);
  }
  friend bool operator==(const PlaceBlocks&, const PlaceBlocks&) = default;
};

struct AddInterpreted {
  static constexpr std::string_view kOp = "add_interpreted";
  std::vector<Interpreted> candidates;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidates", s.candidates);
  }
  friend bool operator==(const AddInterpreted&, const AddInterpreted&) = default;
};

}  // namespace parimonde::command

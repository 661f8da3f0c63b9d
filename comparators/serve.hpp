// What a judge asks of a host (`Ask`, 16 kinds, tag key "ask") and what a host answers
// (`Reply`, 15 kinds, tag key "reply"), with the two records replies carry.
//
// Written compactly with the tag first and every field in declaration order, an absent
// optional value as null. Read from an object with the tag anywhere among its keys, or from
// an array of the tag and then the fields in order (optional fields may be left off the
// end); keys a kind does not know are skipped, repeated ones too, while a repeated tag or
// field, a missing tag or required field, or anything but white space after the value is
// refused with the reader's sentence and its position. Arrays and objects nest at most 127
// levels, skipped values included.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comparators/judge.hpp"
#include "ingest/scanning/chunks.hpp"
#include "ingest/scanning/manifest.hpp"
#include "support/json.hpp"

namespace parimonde::comparators::serve {

using ingest::chunks::Chunked;
using ingest::manifest::Collapsed;
using ingest::manifest::Instance;
using ingest::manifest::Manifest;

// One note as a host hands it to a judge; `locus` is kept as it came.
struct AnnotationClaim {
  std::string id;
  std::string author;
  std::string note;
  support::json::Value locus;
  std::optional<std::uint32_t> criterion_version;  // for a note on a comparison
  bool operator==(const AnnotationClaim&) const = default;
};

// One file of a candidate that a judge may fetch, named by the SHA-256 of its content.
struct Holding {
  std::string hash;
  std::uint64_t size = 0;
  std::string called;  // the file's own name on the host; a receiver keeps it under safe_name
  Sense sense = Sense::Files;
  bool operator==(const Holding&) const = default;
};

struct Ask {
  struct Join {
    std::string decision;
    comparators::Judge judge;
    std::string code;
    std::optional<Instance> instance;
    bool operator==(const Join&) const = default;
  };
  struct TheQuestion {
    std::string decision;
    bool operator==(const TheQuestion&) const = default;
  };
  struct Next {
    std::string decision;
    std::string judge;
    std::vector<Sense> slice;
    bool operator==(const Next&) const = default;
  };
  struct Evidence {
    std::string lease;
    std::string candidate;
    bool operator==(const Evidence&) const = default;
  };
  struct Blob {
    std::string lease;
    std::string hash;
    bool operator==(const Blob&) const = default;
  };
  struct Pieces {
    std::string lease;
    std::string hash;
    bool operator==(const Pieces&) const = default;
  };
  struct Piece {
    std::string lease;
    std::string hash;
    std::uint64_t at = 0;
    std::uint32_t length = 0;
    bool operator==(const Piece&) const = default;
  };
  struct Judge {
    std::string decision;
    Judgement judgement;
    bool operator==(const Judge&) const = default;
  };
  struct GiveUp {
    std::string decision;
    std::string lease;
    bool operator==(const GiveUp&) const = default;
  };
  struct Standing {
    std::string decision;
    bool operator==(const Standing&) const = default;
  };
  struct Listing {
    std::string decision;
    Manifest manifest;
    bool operator==(const Listing&) const = default;
  };
  struct Hashing {
    std::string decision;
    Instance machine;
    bool operator==(const Hashing&) const = default;
  };
  struct Surveyed {
    std::string decision;
    Manifest manifest;
    bool operator==(const Surveyed&) const = default;
  };
  struct WhoHas {
    std::string decision;
    std::string hash;
    bool operator==(const WhoHas&) const = default;
  };
  struct Peer {
    std::string decision;
    std::string hash;
    bool operator==(const Peer&) const = default;
  };
  struct Annotations {
    std::string decision;
    std::optional<std::string> candidate;
    std::optional<std::string> left;
    std::optional<std::string> right;
    bool operator==(const Annotations&) const = default;
  };

  // In declaration order: the index is the kind's place in every list of kind names.
  using Kind = std::variant<Join, TheQuestion, Next, Evidence, Blob, Pieces, Piece, Judge, GiveUp,
                            Standing, Listing, Hashing, Surveyed, WhoHas, Peer, Annotations>;
  Kind kind;

  bool operator==(const Ask&) const = default;
  std::string_view kind_name() const;

  // Appends the compact JSON form to `out`. A manifest holding a path that is not UTF-8 is
  // refused (ingest::manifest::kPathNotUtf8) and nothing is appended: written with U+FFFD it
  // would name another file.
  support::json::Result<void> serialize(std::string& out) const;
  // One whole text.
  static support::json::Result<Ask> deserialize(std::string_view text);
  // A value nested in a larger message, parsed with support::json::Repeats::Kept; strings
  // are moved out of `v`. Faults name their node (the document locates them).
  static support::json::Result<Ask> read(support::json::Value& v);
};

struct Reply {
  struct Joined {
    std::string token;
    std::vector<Sense> senses;
    std::string criterion;
    std::uint32_t criterion_version = 0;
    bool operator==(const Joined&) const = default;
  };
  struct Question {
    std::string criterion;
    std::uint32_t criterion_version = 0;
    bool operator==(const Question&) const = default;
  };
  struct Comparison {
    comparators::Lease lease;
    bool operator==(const Comparison&) const = default;
  };
  struct Wait {
    std::string because;
    bool operator==(const Wait&) const = default;
  };
  struct Evidence {
    std::string of;
    std::vector<Sense> slice;
    support::json::Value body;
    std::vector<Holding> holdings;  // empty when read without the key
    bool operator==(const Evidence&) const = default;
  };
  struct Blob {
    std::string hash;
    std::string base64;
    bool operator==(const Blob&) const = default;
  };
  struct Pieces {
    Chunked chunked;
    bool operator==(const Pieces&) const = default;
  };
  struct Piece {
    std::string hash;
    std::uint64_t at = 0;
    std::string base64;
    bool operator==(const Piece&) const = default;
  };
  struct Recorded {
    bool crosscheck = false;
    bool operator==(const Recorded&) const = default;
  };
  struct Standing {
    std::uint64_t settled = 0;
    std::uint64_t unknown = 0;
    std::uint64_t conflicts = 0;
    bool goal_met = false;
    bool operator==(const Standing&) const = default;
  };
  struct Hashing {
    std::set<std::uint64_t> sizes;  // written ascending; read in any order, repeats once
    bool operator==(const Hashing&) const = default;
  };
  struct Gathered {
    Collapsed collapsed;
    bool operator==(const Gathered&) const = default;
  };
  struct Held {
    std::string hash;
    std::vector<Instance> machines;
    bool operator==(const Held&) const = default;
  };
  struct Annotations {
    std::string of;
    std::vector<AnnotationClaim> items;
    bool operator==(const Annotations&) const = default;
  };
  struct Refused {
    std::string because;  // one sentence for a person
    bool operator==(const Refused&) const = default;
  };

  using Kind = std::variant<Joined, Question, Comparison, Wait, Evidence, Blob, Pieces, Piece,
                            Recorded, Standing, Hashing, Gathered, Held, Annotations, Refused>;
  Kind kind;

  bool operator==(const Reply&) const = default;
  std::string_view kind_name() const;

  std::string serialize() const;
  static support::json::Result<Reply> deserialize(std::string_view text);
  static support::json::Result<Reply> read(support::json::Value& v);
  // The record name and fields, e.g. Recorded { crosscheck: false }: what a judge quotes of
  // a reply it did not expect.
  std::string debug() const;
};

}  // namespace parimonde::comparators::serve

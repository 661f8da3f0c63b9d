// The records of live judging: who a judge is, the pair a host hands it, and its answer.
//
// JSON, compact, keys in this order; read with keys in any order, unknown keys skipped, a
// repeated or missing required key refused, enumerations matched exactly in upper case:
//   Judge     {"id", "identity", "kind": JudgeKind, "senses": [Sense...], "concurrency": u64}
//   Lease     {"id", "left", "right", "criterion", "criterion_version": u32,
//              "slice": [Sense...], "judge", "judged_as", "expected_gain": u64}
//   Judgement {"lease", "verdict": Verdict, "because": text or null (may be missing)}
// A list of senses is kept as received: order and repeats are the receiver's business.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_write.hpp"
#include "support/tokens.hpp"

namespace parimonde::comparators {

// The kind of evidence a judge looks at; the declaration order is the order a host sorts
// a judge's senses in.
enum class Sense { Text, Image, Audio, Video, Figures, Files };

enum class JudgeKind { Person, Model, Program, Policy };

// A judge's answer on a leased pair.
enum class Verdict { Left, Right, Equal, Skip };

// The fixed lower-case name of a sense ("text", "image", ...), which names evidence layers.
std::string_view lower_name(Sense s);
// The debug name of a sense: Text, Image, Audio, Video, Figures, Files.
std::string_view debug_name(Sense s);
// A sense as a stand-alone JSON string value.
support::json::Value to_value(Sense s);

struct Judge {
  std::string id;        // a desk keys its judges by it
  std::string identity;  // the name answers are attributed to
  JudgeKind kind = JudgeKind::Person;
  std::vector<Sense> senses;
  std::uint64_t concurrency = 0;  // leases held at one desk at once
  bool operator==(const Judge&) const = default;
};

struct Lease {
  std::string id;
  std::string left;
  std::string right;
  std::string criterion;
  std::uint32_t criterion_version = 0;
  std::vector<Sense> slice;  // in the order the judge asked with
  std::string judge;         // the holder's id
  std::string judged_as;     // the holder's identity at hand-out
  std::uint64_t expected_gain = 0;
  bool operator==(const Lease&) const = default;
};

struct Judgement {
  std::string lease;
  Verdict verdict = Verdict::Skip;
  std::optional<std::string> because;
  bool operator==(const Judgement&) const = default;
};

void write(support::json::Writer& w, const Judge& judge);
void write(support::json::Writer& w, const Lease& lease);
void write(support::json::Writer& w, const Judgement& judgement);
void write(support::json::Writer& w, const std::vector<Sense>& senses);

support::json::Result<Judge> read_judge(const support::json::Value& v);
support::json::Result<Lease> read_lease(const support::json::Value& v);
support::json::Result<Judgement> read_judgement(const support::json::Value& v);
support::json::Result<std::vector<Sense>> read_senses(const support::json::Value& v);

}  // namespace parimonde::comparators

template <>
struct parimonde::support::TokenNames<parimonde::comparators::Sense> {
  static constexpr std::array<std::string_view, 6> names{"TEXT",  "IMAGE",   "AUDIO",
                                                         "VIDEO", "FIGURES", "FILES"};
};
template <>
struct parimonde::support::TokenNames<parimonde::comparators::JudgeKind> {
  static constexpr std::array<std::string_view, 4> names{"PERSON", "MODEL", "PROGRAM", "POLICY"};
};
template <>
struct parimonde::support::TokenNames<parimonde::comparators::Verdict> {
  static constexpr std::array<std::string_view, 4> names{"LEFT", "RIGHT", "EQUAL", "SKIP"};
};

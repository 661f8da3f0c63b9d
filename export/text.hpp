// The words every decision record uses for the same facts, so that the Markdown report,
// the print page and the CSV files agree: which values are cited and under what label, a
// value as the document said it, a typed value in words, a key as a heading, the
// ranking's status in a sentence and media paths that mean something on another machine.
// Pure: nothing here reads files, the clock or the store. (Where a value was read, in
// words and as a record, is in export/provenance.hpp.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ranking.hpp"
#include "store/candidate.hpp"
#include "store/model/attr_value.hpp"
#include "store/model/attribute_value.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::exporting {

// The separator of located parts and of a reference's two halves.
inline constexpr std::string_view kPartSeparator = " \u00b7 ";

// One value read out of a document, as the reports cite it; borrowed from the candidates
// `cited` was given.
struct Cited {
  std::string label;  // "S1", "S2", …
  const store::Candidate* candidate = nullptr;
  std::string key;
  const store::model::AttributeValue* value = nullptr;
  const store::model::Provenance* provenance = nullptr;
};

// Each distinct key once, in first-seen order over the candidates and their attributes.
std::vector<std::string> attribute_keys(std::span<const store::Candidate* const> candidates);

// Every attribute without a user override whose provenance has a passage that is not
// blank (quote, before or after), labelled "S1", "S2", … across the whole list.
std::vector<Cited> cited(std::span<const store::Candidate* const> candidates);

struct Passage {
  std::string before;
  std::string quote;
  std::string after;
};
// The provenance's passage; for a .csv, .tsv or .json document (ASCII case ignored) the
// context is kept within the row: `before` after its last line break, `after` before its
// first.
Passage passage_parts(const store::model::Provenance& provenance);

// Every run of white space (line breaks included) as one space; not trimmed.
std::string flatten(std::string_view text);

// A key as a heading: "-" and "_" as spaces, the first character in full upper case.
std::string humanise(std::string_view key);

std::string status_sentence(const kernel::RankingStatus& status);

// Only the letters and digits, in full lower case: "Flat 3B" and "flat-3b" give "flat3b".
std::string comparable_name(std::string_view text);

// The media path from its last component that names the candidate (`comparable_name`
// equal to the title's) onwards, joined by "/"; the file name when none does; the path
// unchanged when it has no ordinary UTF-8 component.
std::string portable_media_path(std::string_view title, std::string_view path);

// The "read from" text of a candidate's attribute: where it was read (not for a value
// with a user override), then its citation label, joined by " · "; none when neither.
std::optional<std::string> reference(std::span<const Cited> cited,
                                     const kernel::CandidateId& candidate, std::string_view key,
                                     const store::model::AttributeValue& value);

// The words that stand for a value: a user override rendered; else the quote as read,
// trimmed; else the passage around it, trimmed; else the value rendered.
std::string words_of(const store::model::AttributeValue& value);

// Who a record names for a judge's or author's text: the text when it is not blank, else
// the owner's name when that is not blank, else "the owner".
std::string_view named(std::string_view who, std::string_view owner);

// How long a file stayed open: "about {}m" from a minute, "about {}s" from a second, else
// "briefly" (a negative time too).
std::string open_for(std::int64_t ms);

// A fraction as a whole percentage, clamped to 0..1: "40%".
std::string share(double fraction);

// Whether the side that was shown first won further from half of `decided` answers than
// a randomised layout usually gives: at most 30% or at least 70%.
bool uneven_split(std::uint64_t decided, std::uint64_t left_wins);

// The word of a media kind: "image", "audio", "video", "text", "document" or "file".
std::string_view kind_word(store::model::MediaKind kind);

// A value still to be checked by a person: no user override, unreviewed, and read out of
// a document or inferred by a model.
bool unverified(const store::model::AttributeValue& value);

// A typed value in words: 42, 2.5, -£12.50, CHF 0.99, ¥1,235, -1:15, 120:00, Yes, 4/5.
std::string render(const store::model::AttrValue& value);

}  // namespace parimonde::exporting

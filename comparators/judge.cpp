/*
 * Turns the records of live judging into compact JSON and back, and gives senses their names. Each
 * writer emits its keys in one fixed order. Each reader hands read_members a table that pairs
 * every key with a destination and a parser, and TRY passes the first refusal up unchanged. Judges
 * and leases share the same writer and reader for their lists of senses, so both lists follow one
 * form.
 */
#include "comparators/judge.hpp"

#include "support/json_members.hpp"
#include "support/json_tokens.hpp"

namespace parimonde::comparators {

namespace json = support::json;
using json::into;
using json::into_optional;
using json::Presence;

namespace {
// R refuses a record that lacks the key. O lets the key be absent and leaves the destination at
// its default.
constexpr auto R = Presence::Required;
constexpr auto O = Presence::Optional;
}  // namespace

std::string_view lower_name(Sense s) {
  // Indexed by the enumerator's value, so the names must stay in the declaration order of Sense:
  // Figures is 4 and gives "figures". The index is not checked, so s must be one of the six
  // enumerators.
  static constexpr std::array<std::string_view, 6> names{"text",  "image",   "audio",
                                                         "video", "figures", "files"};
  return names[static_cast<std::size_t>(s)];
}

std::string_view debug_name(Sense s) {
  static constexpr std::array<std::string_view, 6> names{"Text",  "Image",   "Audio",
                                                         "Video", "Figures", "Files"};
  return names[static_cast<std::size_t>(s)];
}

// Uses the token table, so Sense::Text becomes "TEXT" and not the "text" of lower_name.
json::Value to_value(Sense s) { return json::Value(std::string(support::token(s))); }

void write(json::Writer& w, const std::vector<Sense>& senses) {
  w.begin_array();
  for (Sense s : senses) json::write_token(w, s);
  w.end_array();
}

void write(json::Writer& w, const Judge& judge) {
  w.begin_object().key("id").string(judge.id).key("identity").string(judge.identity);
  // The chain breaks off here because write_token is a free function that takes the writer. The
  // value has to follow its key at once, before another key is written.
  w.key("kind");
  json::write_token(w, judge.kind);
  w.key("senses");
  write(w, judge.senses);
  w.key("concurrency").number(judge.concurrency).end_object();
}

void write(json::Writer& w, const Lease& lease) {
  w.begin_object().key("id").string(lease.id).key("left").string(lease.left);
  w.key("right").string(lease.right).key("criterion").string(lease.criterion);
  w.key("criterion_version").number(lease.criterion_version).key("slice");
  write(w, lease.slice);
  w.key("judge").string(lease.judge).key("judged_as").string(lease.judged_as);
  w.key("expected_gain").number(lease.expected_gain).end_object();
}

void write(json::Writer& w, const Judgement& judgement) {
  w.begin_object().key("lease").string(judgement.lease).key("verdict");
  json::write_token(w, judgement.verdict);
  w.key("because").optional(judgement.because).end_object();
}

// One item that is no known sense refuses the whole list, while an empty array reads as an empty
// list.
json::Result<std::vector<Sense>> read_senses(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Sense> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(TRY(json::read_token<Sense>(item)));
  return out;
}

// The members are filled one by one into a local record, which is returned only once the whole
// table has been read, so a refusal never hands out a half-filled judge.
json::Result<Judge> read_judge(const json::Value& v) {
  Judge out;
  TRY(json::read_members(v, "struct Judge",
                         {{"id", R, into(out.id, json::as_string)},
                          {"identity", R, into(out.identity, json::as_string)},
                          {"kind", R, into(out.kind, json::read_token<JudgeKind>)},
                          {"senses", R, into(out.senses, read_senses)},
                          {"concurrency", R, into(out.concurrency, json::as_u64)}}));
  return out;
}

json::Result<Lease> read_lease(const json::Value& v) {
  Lease out;
  // The version is read as 32 bits and the gain as 64, matching the member types.
  TRY(json::read_members(v, "struct Lease",
                         {{"id", R, into(out.id, json::as_string)},
                          {"left", R, into(out.left, json::as_string)},
                          {"right", R, into(out.right, json::as_string)},
                          {"criterion", R, into(out.criterion, json::as_string)},
                          {"criterion_version", R, into(out.criterion_version, json::as_u32)},
                          {"slice", R, into(out.slice, read_senses)},
                          {"judge", R, into(out.judge, json::as_string)},
                          {"judged_as", R, into(out.judged_as, json::as_string)},
                          {"expected_gain", R, into(out.expected_gain, json::as_u64)}}));
  return out;
}

json::Result<Judgement> read_judgement(const json::Value& v) {
  Judgement out;
  // When "because" is missing, the member keeps its initial empty optional.
  TRY(json::read_members(v, "struct Judgement",
                         {{"lease", R, into(out.lease, json::as_string)},
                          {"verdict", R, into(out.verdict, json::read_token<Verdict>)},
                          {"because", O, into_optional(out.because, json::as_string)}}));
  return out;
}

}  // namespace parimonde::comparators

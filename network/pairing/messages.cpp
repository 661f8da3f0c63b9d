/*
 * Turns pairing steps and their answers into tagged JSON and back. Each kind has a fields overload
 * that lists its keys with pointers to its members, and the writer, the reader and the debug text
 * all walk that list. The variant's index picks the tag name, and on reading the tag name picks
 * the variant's alternative, so the name tables must keep the order of the variants.
 */
#include "network/pairing/messages.hpp"

#include <fmt/core.h>

#include <utility>
#include <vector>

#include "network/pairing/channel.hpp"
#include "support/debug_text.hpp"
#include "support/json_members.hpp"
#include "support/json_write.hpp"

namespace parimonde::network::pairing {
namespace {

namespace json = support::json;

// One field of a kind, by its key: a text, a Sealed, or an optional Sealed.
struct Field {
  // One of the three pointers below is set in each entry. They point into the kind passed to
  // fields, so a list must not outlive that kind or be used after it moves.
  std::string_view key;
  std::string* text = nullptr;
  Sealed* sealed = nullptr;
  std::optional<Sealed>* maybe = nullptr;
};

// The order of entries is the order in which keys are written. A new member of a kind has to be
// listed in its overload, or it is neither written, read nor shown.
std::vector<Field> fields(Step::Begin& k) {
  return {{"decision", &k.decision}, {"public", &k.public_key}};
}
std::vector<Field> fields(Step::Knock& k) { return {{"pake", &k.pake}}; }
std::vector<Field> fields(Step::Offer& k) {
  return {{"exchange", &k.exchange}, {"sealed", nullptr, &k.sealed}};
}
std::vector<Field> fields(Step::WhatIsOffered& k) {
  return {{"exchange", &k.exchange}, {"sealed", nullptr, &k.sealed}};
}
std::vector<Field> fields(Step::Await& k) { return {{"exchange", &k.exchange}}; }
std::vector<Field> fields(Step::Peer& k) { return {{"public", &k.public_key}}; }
std::vector<Field> fields(Stepped::Begun& k) {
  return {{"exchange", &k.exchange}, {"public", &k.public_key}};
}
std::vector<Field> fields(Stepped::Answered& k) {
  return {{"exchange", &k.exchange},
          {"pake", &k.pake},
          {"commitment", &k.commitment},
          {"proof", &k.proof}};
}
std::vector<Field> fields(Stepped::Waiting&) { return {}; }
std::vector<Field> fields(Stepped::Showing& k) { return {{"sealed", nullptr, &k.sealed}}; }
std::vector<Field> fields(Stepped::Offered& k) { return {{"sealed", nullptr, &k.sealed}}; }
std::vector<Field> fields(Stepped::Admitted& k) {
  return {{"sealed", nullptr, &k.sealed}, {"peer", nullptr, nullptr, &k.peer}};
}
std::vector<Field> fields(Stepped::Refused& k) { return {{"because", &k.because}}; }

// The kind is taken by value because fields needs a mutable reference, even though nothing is
// changed here. An empty optional matches none of the branches, so its key is left out altogether.
template <class Kind, std::size_t N>
std::string write_tagged(Kind kind, std::string_view tag,
                         const std::array<std::string_view, N>& names) {
  json::Writer w;
  w.begin_object().key(tag).string(names[kind.index()]);
  std::visit(
      [&](auto& k) {
        for (const auto& f : fields(k)) {
          if (f.text) {
            w.key(f.key).string(*f.text);
          } else if (f.sealed) {
            w.key(f.key);
            f.sealed->write(w);
          } else if (*f.maybe) {
            w.key(f.key);
            (*f.maybe)->write(w);
          }
        }
      },
      kind);
  w.end_object();
  return w.take();
}

// Turns a run-time index into a default-constructed alternative: the fold tests every `I` and
// emplaces the one that matches. For Step, index 2 gives an empty Offer.
template <class Kind, std::size_t... I>
Kind alternative(std::size_t index, std::index_sequence<I...>) {
  Kind out;
  ((index == I ? (out.template emplace<I>(), 0) : 0), ...);
  return out;
}

// Reads in two passes: the first finds the tag wherever it stands and so fixes the kind, the
// second reads the whole object against that kind's fields.
template <class Kind, std::size_t N>
json::Result<Kind> read_tagged(json::Value& v, std::string_view tag, std::string_view union_name,
                               const std::array<std::string_view, N>& names) {
  if (!v.is_object())
    return std::unexpected(
        json::invalid_type(v, fmt::format("internally tagged enum {}", union_name)));
  const json::Value* tag_value = nullptr;
  for (const auto& [key, value] : v.items())
    if (key == tag) {
      tag_value = &value;
      // Stops at the first tag; a repeated one is left for read_members to refuse.
      break;
    }
  if (!tag_value) return std::unexpected(json::missing_field(tag, &v));
  const std::size_t index =
      TRY(json::as_token(*tag_value, std::span<const std::string_view>(names)));
  Kind kind = alternative<Kind>(index, std::make_index_sequence<N>{});
  json::Result<void> read;
  std::visit(
      [&](auto& k) {
        // The tag is listed with a reader that does nothing, so that the second pass knows the key
        // although its value has already been used.
        std::vector<json::Member> members = {
            {tag, json::Presence::Required,
             [](const json::Value&) -> json::Result<void> { return {}; }}};
        for (const auto& f : fields(k)) {
          if (f.text)
            members.push_back(
                {f.key, json::Presence::Required, json::into(*f.text, json::as_string)});
          else if (f.sealed)
            members.push_back(
                {f.key, json::Presence::Required, json::into(*f.sealed, read_sealed)});
          else
            members.push_back(
                {f.key, json::Presence::Optional, json::into_optional(*f.maybe, read_sealed)});
        }
        // The readers write straight into `kind` through the field pointers. After an error it may
        // be partly filled, which is why the result is checked before `kind` is returned.
        read = json::read_members(v, fmt::format("struct variant {}", union_name), members);
      },
      kind);
  if (!read) return std::unexpected(std::move(read.error()));
  return kind;
}

// Indexed by the variant's position, like kNames: "Waiting" is third because Waiting is the third
// alternative of Stepped::Kind.
constexpr std::array<std::string_view, 7> kSteppedRecords = {
    "Begun", "Answered", "Waiting", "Showing", "Offered", "Admitted", "Refused"};

}  // namespace

std::string Step::serialize() const { return write_tagged(kind, "pairing", kNames); }

json::Result<Step> Step::deserialize(std::string_view text) {
  return read_whole(text, [](json::Value& v) -> json::Result<Step> {
    return Step{TRY(read_tagged<Kind>(v, "pairing", "Step", kNames))};
  });
}

std::string Stepped::serialize() const { return write_tagged(kind, "paired", kNames); }

json::Result<Stepped> Stepped::deserialize(std::string_view text) {
  return read_whole(text, [](json::Value& v) -> json::Result<Stepped> {
    return Stepped{TRY(read_tagged<Kind>(v, "paired", "Stepped", kNames))};
  });
}

std::string Stepped::debug() const {
  std::string out(kSteppedRecords[kind.index()]);
  // A const method cannot hand its own kind to fields, which takes mutable references, so the text
  // is built from a copy.
  Kind copy = kind;
  std::visit(
      [&](auto& k) {
        const auto list = fields(k);
        if (list.empty()) return;
        out += " { ";
        for (std::size_t i = 0; i < list.size(); ++i) {
          const auto& f = list[i];
          if (i) out += ", ";
          out += f.key;
          out += ": ";
          if (f.text)
            out += support::debug_quoted(*f.text);
          else if (f.sealed)
            out += f.sealed->debug();
          else
            out += *f.maybe ? "Some(" + (*f.maybe)->debug() + ")" : "None";
        }
        out += " }";
      },
      copy);
  return out;
}

}  // namespace parimonde::network::pairing

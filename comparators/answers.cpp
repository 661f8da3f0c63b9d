/*
 * Turns stored candidates and media files into the values a judge's replies carry, with a slice of
 * senses deciding what may be seen. One mapping from media kind to sense serves both the test for
 * fetching a file and the sense written on its holding, so the two cannot drift apart. The
 * evidence body applies the same slice test, but only to text and figures. No state is kept
 * between calls.
 */
#include "comparators/answers.hpp"

#include <algorithm>

#include "ingest/path_names.hpp"
#include "store/model/attribute_value.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::comparators {

namespace json = support::json;
using store::model::MediaKind;

Sense sense_of(MediaKind kind) {
  switch (kind) {
    case MediaKind::Image: return Sense::Image;
    case MediaKind::Audio: return Sense::Audio;
    case MediaKind::Video: return Sense::Video;
    case MediaKind::Text:
    case MediaKind::Document: return Sense::Text;
    // Leaves the switch for the return below, which also covers a value outside the enumerators.
    case MediaKind::Other: break;
  }
  return Sense::Files;
}

namespace {

bool shows(std::span<const Sense> slice, Sense sense) {
  return std::find(slice.begin(), slice.end(), sense) != slice.end();
}

// The attributes' own writer gives the wire form; a text it made that will not read back
// as a value is null rather than a body that fails.
json::Value attributes_value(const store::model::AttributeList& attributes) {
  // The writer produces text while the body needs a value, hence the round trip through the
  // parser.
  json::Writer w;
  store::model::write(w, attributes);
  auto doc = json::parse(w.text());
  return doc ? doc->take_root() : json::Value(nullptr);
}

}  // namespace

bool fetchable(std::span<const Sense> slice, MediaKind kind) {
  return shows(slice, sense_of(kind));
}

json::Value evidence_body(const store::Candidate& candidate, std::span<const Sense> slice) {
  // Inserted in byte order: the value keeps its keys as inserted.
  json::Value body = json::Value::object();
  // Several keys depend on this one test, and their byte order keeps them from sharing a block.
  const bool text = shows(slice, Sense::Text);
  if (shows(slice, Sense::Figures)) body["attributes"] = attributes_value(candidate.attributes);
  if (text && candidate.content) body["content"] = *candidate.content;
  if (text && candidate.subtitle) body["subtitle"] = *candidate.subtitle;
  if (text) body["title"] = candidate.title;
  return body;
}

std::string called(std::string_view stored_path) {
  return support::lossy_text(ingest::last_name(stored_path).value_or(stored_path));
}

serve::Holding holding(std::string_view stored_path, std::uint64_t size, std::string hash,
                       MediaKind kind) {
  return serve::Holding{std::move(hash), size, called(stored_path), sense_of(kind)};
}

serve::Reply::Held held(const ingest::manifest::Corpus& corpus, std::string hash) {
  // The lookup needs the hash, so it has to come before the move below.
  auto machines = corpus.who_has(hash);
  return serve::Reply::Held{std::move(hash), std::move(machines)};
}

}  // namespace parimonde::comparators

// What a host puts into the evidence and survey replies: which sense a media file belongs
// to, what a lease's slice shows of a candidate by value, a file as a holding, and the
// installations that hold a content. Plain values; the file facts (size, hash) are the
// caller's, read off the file system before it asks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "comparators/judge.hpp"
#include "comparators/serve.hpp"
#include "ingest/scanning/corpus_union.hpp"
#include "store/candidate.hpp"
#include "store/model/media.hpp"
#include "support/json.hpp"

namespace parimonde::comparators {

// IMAGE, AUDIO, VIDEO and TEXT to their own sense, DOCUMENT to Text, OTHER to Files; no
// kind gives Figures (figures reach a judge only through the body).
Sense sense_of(store::model::MediaKind kind);

// Whether a slice lets its judge fetch a file of this kind: the rule both for listing a
// holding and for serving its content.
bool fetchable(std::span<const Sense> slice, store::model::MediaKind kind);

// The "evidence" body: an object with its keys in byte order, each only when the slice
// shows it and the candidate has something to say:
//   "attributes" (FIGURES): [[name, AttributeValue], ...] in the candidate's order, null
//                           when they cannot be made a JSON value
//   "content", "subtitle" (TEXT, when the candidate has them), "title" (TEXT)
// {} for a slice of neither sense.
support::json::Value evidence_body(const store::Candidate& candidate,
                                   std::span<const Sense> slice);

// The file's own name on the host: the last name of its stored path, or the whole path
// when it has none (it ends in "." or "..", is a root or is empty), as UTF-8 with each broken
// sequence replaced by U+FFFD. Another machine's text: a receiver makes no path of it
// (`safe_name`, received.hpp).
std::string called(std::string_view stored_path);

// One file as a judge may fetch it; `size` is what the file system reports now and `hash`
// the content's digest.
serve::Holding holding(std::string_view stored_path, std::uint64_t size, std::string hash,
                       store::model::MediaKind kind);

// The "held" answer: every installation the corpus records with the content, once by id,
// ordered by name and then id, both byte by byte.
serve::Reply::Held held(const ingest::manifest::Corpus& corpus, std::string hash);

}  // namespace parimonde::comparators

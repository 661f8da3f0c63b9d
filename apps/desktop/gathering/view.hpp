// The read side of a decision's corpus: which machines contributed which folders, the
// totals, the machines still awaited, every content with all the places it was found
// (most copied first), every file found in one place only, and whether the corpus is
// gathered on a host this machine joined. It proposes nothing; it only says where content
// lives. Built fresh under the gatherings lock, so every view is one consistent snapshot.
//
// JSON, compact, keys in this order:
//   CorpusView   {"collapsed": Collapsed, "contributions": [Contribution],
//                 "awaiting": [Instance], "blobs": [BlobRow], "unshared": [SeenRow],
//                 "elsewhere": bool}
//   Contribution {"machine", "roots", "files", "bytes", "hashed", "behind"}
//   BlobRow      {"hash", "size", "kind", "seen": [SeenRow]}
//   SeenRow      {"machine", "path", "size", "kind"}
// Paths are shown as text, each ill-formed UTF-8 sequence as one U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/gathering/gathered.hpp"
#include "ingest/kinds.hpp"
#include "support/json_write.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::gathering {

using network::gather::Contribution;

struct SeenRow {
  Instance machine;
  std::string path;
  std::uint64_t size = 0;
  ingest::FileKind kind = ingest::FileKind::Other;
  bool operator==(const SeenRow&) const = default;
};

struct BlobRow {
  std::string hash;
  std::uint64_t size = 0;
  ingest::FileKind kind = ingest::FileKind::Other;
  std::vector<SeenRow> seen;  // in the order the corpus holds them
  bool operator==(const BlobRow&) const = default;
};

struct CorpusView {
  ingest::manifest::Collapsed collapsed;
  std::vector<Contribution> contributions;  // ascending machine id
  std::vector<Instance> awaiting;           // ascending id
  std::vector<BlobRow> blobs;               // most sightings, then larger, then hash
  std::vector<SeenRow> unshared;            // in the corpus's order
  bool elsewhere = false;
  bool operator==(const CorpusView&) const = default;
};

// The view of one ledger; the caller holds the gatherings lock.
CorpusView look(const Gathering& ledger, bool elsewhere);

void write(support::json::Writer& w, const CorpusView& view);

// The decision's view ("elsewhere" when it was joined on another host); a decision with
// no ledger is given an empty one.
support::Result<CorpusView, support::Poisoned> corpus_view(Gathered& gathered,
                                                           std::string_view decision);

// Waits for a machine nobody has heard from, by `name` exactly as given (its placeholder
// replaces one of that name), and answers the decision's view.
support::Result<CorpusView, support::Poisoned> expect_machine(Gathered& gathered,
                                                              std::string_view decision,
                                                              std::string_view name);

}  // namespace parimonde::desktop::gathering

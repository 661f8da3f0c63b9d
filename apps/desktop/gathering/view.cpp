/*
 * Turns a decision's ledger into a view that owns its data, and writes that view as JSON.
 * corpus_view and expect_machine first ask whether a host is joined, then take the gatherings
 * lock, find or make the ledger, and build the view through look while the lock is held. Writing
 * needs no lock, since the rows are copies. The write overloads nest the same way as the rows do,
 * from the view down to each sighting.
 */
#include "apps/desktop/gathering/view.hpp"

#include <algorithm>

#include "ingest/path_names.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::gathering {

namespace {

namespace json = support::json;

// The path becomes text here, once and for good, so different ill-formed paths may look alike in a
// view and the text may not open the file.
SeenRow row_of(const ingest::manifest::Seen& seen) {
  return {seen.machine, support::lossy_text(seen.path), seen.size, seen.kind};
}

// Declared ahead of write_list because its call to write finds these only if they are visible at
// that point: lookup by argument type does not search an unnamed namespace. The using declaration
// below adds the overloads that the list of awaited machines needs.
void write(json::Writer& w, const SeenRow& row);
void write(json::Writer& w, const Contribution& row);
void write(json::Writer& w, const BlobRow& row);
using ingest::manifest::write;

template <class T>
void write_list(json::Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write(w, item);
  w.end_array();
}

void write(json::Writer& w, const SeenRow& row) {
  w.begin_object().key("machine");
  ingest::manifest::write(w, row.machine);
  w.key("path").string(row.path).key("size").number(row.size).key("kind");
  ingest::write(w, row.kind);
  w.end_object();
}

// Key order is part of the format described in the header, so keep the calls in this sequence.
void write(json::Writer& w, const Contribution& row) {
  w.begin_object().key("machine");
  ingest::manifest::write(w, row.machine);
  w.key("roots").begin_array();
  for (const std::string& root : row.roots) w.string(root);
  w.end_array();
  w.key("files").number(row.files).key("bytes").number(row.bytes);
  w.key("hashed").number(row.hashed).key("behind").boolean(row.behind).end_object();
}

void write(json::Writer& w, const BlobRow& row) {
  w.begin_object().key("hash").string(row.hash).key("size").number(row.size).key("kind");
  ingest::write(w, row.kind);
  w.key("seen");
  write_list(w, row.seen);
  w.end_object();
}

}  // namespace

CorpusView look(const Gathering& ledger, bool elsewhere) {
  const ingest::manifest::Corpus& corpus = ledger.corpus();
  CorpusView view;
  view.blobs.reserve(corpus.blobs.size());
  for (const auto& [hash, blob] : corpus.blobs) {
    BlobRow row{hash, blob.size, blob.kind, {}};
    row.seen.reserve(blob.seen.size());
    for (const auto& seen : blob.seen) row.seen.push_back(row_of(seen));
    view.blobs.push_back(std::move(row));
  }
  // Hash is not compared: blobs equal in sightings and size keep the order in which corpus.blobs
  // gave them, so that order has to be by hash and the sort has to be stable. Two 5-byte blobs
  // seen twice, a5 and b5, stay as they came.
  std::stable_sort(view.blobs.begin(), view.blobs.end(), [](const BlobRow& a, const BlobRow& b) {
    if (a.seen.size() != b.seen.size()) return a.seen.size() > b.seen.size();
    return a.size > b.size;
  });
  view.collapsed = corpus.collapsed();
  view.contributions = ledger.contributions();
  for (const Instance& machine : ledger.awaiting()) view.awaiting.push_back(machine);
  view.unshared.reserve(corpus.unshared.size());
  for (const auto& seen : corpus.unshared) view.unshared.push_back(row_of(seen));
  // The ledger does not know about connections, so the caller supplies this.
  view.elsewhere = elsewhere;
  return view;
}

void write(json::Writer& w, const CorpusView& view) {
  w.begin_object().key("collapsed");
  ingest::manifest::write(w, view.collapsed);
  w.key("contributions");
  write_list(w, view.contributions);
  w.key("awaiting");
  write_list(w, view.awaiting);
  w.key("blobs");
  write_list(w, view.blobs);
  w.key("unshared");
  write_list(w, view.unshared);
  w.key("elsewhere").boolean(view.elsewhere).end_object();
}

support::Result<CorpusView, support::Poisoned> corpus_view(Gathered& gathered,
                                                           std::string_view decision) {
  // Asked before the lock below is taken, so that the gatherings lock is not held during the call.
  // A poisoned lock then ends the function through TRY, before a ledger is made.
  const bool elsewhere = host_of(gathered, decision) != nullptr;
  auto gatherings = TRY(gathered.gatherings.lock());
  return look(ledger_of(*gatherings, decision), elsewhere);
}

support::Result<CorpusView, support::Poisoned> expect_machine(Gathered& gathered,
                                                              std::string_view decision,
                                                              std::string_view name) {
  const bool elsewhere = host_of(gathered, decision) != nullptr;
  auto gatherings = TRY(gathered.gatherings.lock());
  Gathering& ledger = ledger_of(*gatherings, decision);
  // The promise and the view share one hold of the lock, so the answer includes the new
  // placeholder and no other change can slip in between.
  ledger.promise(name);
  return look(ledger, elsewhere);
}

}  // namespace parimonde::desktop::gathering

// Concern: what every concern of the store is made of, a reference to the workspace
// connection it works over.
//
// The store is split by concern (history, answers, command log, decisions, candidates,
// attributes, blocks, media, annotations, provenance, summaries, workspaces, caches), each
// a small type in its own header, made where it is used over the connection (or a
// transaction open on it) and dropped after:
//   TRY(Candidates(store).add_candidate(decision, id, candidate));
// A concern opens no transaction of its own and takes no lock: callers hold the
// application's one lock around the connection and open the transaction around their
// writes. The connection must outlive the concern; copying one is cheap.
#pragma once

#include "store/sqlite.hpp"

namespace parimonde::store {

class Store;

class Concern {
 public:
  explicit Concern(sqlite::Connection& conn) : conn_(conn) {}
  explicit Concern(Store& store);

 protected:
  sqlite::Connection& conn_;
};

}  // namespace parimonde::store

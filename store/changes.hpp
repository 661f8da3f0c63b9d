// Changes: a mark of the workspace as its connection sees it, for a layer above that keeps
// what it read between calls and must know when to read again.
//
// Two equal marks taken on one connection mean that in between no row was inserted,
// updated or deleted through it (whether that was then committed or rolled back) and no
// other connection committed to the file. A schema change made through the connection
// does not move the mark; only the migrations make one, while opening.
#pragma once

#include <cstdint>

#include "store/concern.hpp"
#include "store/error.hpp"

namespace parimonde::store {

struct Mark {
  std::int64_t rows_changed = 0;  // through this connection since it opened
  std::int64_t data_version = 0;  // moves with every other connection's commit
  friend bool operator==(const Mark&, const Mark&) = default;
};

class Changes : public Concern {
 public:
  using Concern::Concern;

  Result<Mark> mark();
};

}  // namespace parimonde::store

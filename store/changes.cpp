#include "store/changes.hpp"

#include <sqlite3.h>

namespace parimonde::store {

Result<Mark> Changes::mark() {
  // Counts every row a statement changed, triggers' included, the moment the statement
  // finishes: a rolled-back write has moved it too.
  const std::int64_t rows = sqlite3_total_changes64(conn_.handle());
  return Mark{rows, TRY(conn_.query_int64("PRAGMA data_version"))};
}

}  // namespace parimonde::store

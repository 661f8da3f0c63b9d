// The module's error: what building a decision's view can meet, each with the sentence a
// person reads. The store's errors keep their own sentences ("decision {id} not found",
// "database error: …", "stored data could not be read: …", "stored history is not
// valid: …"); a poisoned store lock reads "poisoned lock: another task failed inside".
#pragma once

#include <optional>
#include <string>

#include "store/error.hpp"
#include "support/guarded.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::decisions {

class DecisionError {
 public:
  enum class Kind { Store, Poisoned };

  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  DecisionError(store::StoreError cause) : kind_(Kind::Store), store_(std::move(cause)) {}
  DecisionError(support::Poisoned) : kind_(Kind::Poisoned) {}
  // NOLINTEND

  Kind kind() const { return kind_; }
  // The store's own error, for Kind::Store; else nullptr.
  const store::StoreError* store() const { return store_ ? &*store_ : nullptr; }
  std::string message() const;

  friend bool operator==(const DecisionError&, const DecisionError&) = default;

 private:
  Kind kind_;
  std::optional<store::StoreError> store_;
};

template <class T>
using Result = support::Result<T, DecisionError>;

}  // namespace parimonde::desktop::decisions

// The module's error: what building a decision's view or changing a decision can meet,
// each with the sentence a person reads. The store's errors keep their own sentences
// ("decision {id} not found", "database error: …", "stored data could not be read: …",
// "stored history is not valid: …"); a kernel refusal met outside a graph build reads
// unprefixed ("candidate {id} is not part of this decision"); a poisoned store lock reads
// "poisoned lock: another task failed inside".
#pragma once

#include <optional>
#include <string>

#include "kernel/error.hpp"
#include "store/error.hpp"
#include "support/guarded.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::decisions {

class DecisionError {
 public:
  enum class Kind { Store, Kernel, Poisoned };

  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  DecisionError(store::StoreError cause) : kind_(Kind::Store), store_(std::move(cause)) {}
  DecisionError(kernel::KernelError cause) : kind_(Kind::Kernel), kernel_(std::move(cause)) {}
  DecisionError(support::Poisoned) : kind_(Kind::Poisoned) {}
  // NOLINTEND

  Kind kind() const { return kind_; }
  // The store's own error, for Kind::Store; else nullptr.
  const store::StoreError* store() const { return store_ ? &*store_ : nullptr; }
  // The kernel's own refusal, for Kind::Kernel; else nullptr.
  const kernel::KernelError* kernel() const { return kernel_ ? &*kernel_ : nullptr; }
  std::string message() const;

  friend bool operator==(const DecisionError&, const DecisionError&) = default;

 private:
  Kind kind_;
  std::optional<store::StoreError> store_;
  std::optional<kernel::KernelError> kernel_;
};

// The store's or the kernel's code; Internal for a poisoned lock.
inline support::Code code_of(const DecisionError& e) {
  if (e.store()) return code_of(*e.store());
  if (e.kernel()) return code_of(*e.kernel());
  return support::Code::Internal;
}

template <class T>
using Result = support::Result<T, DecisionError>;

}  // namespace parimonde::desktop::decisions

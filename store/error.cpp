/*
 * Builds store errors and turns them into a status code, a display sentence or a developer string.
 * The constructor or factory used picks the kind, and the kind decides which payload is filled:
 * the wrapped database or kernel error, or else the text. The rendering methods switch on the kind
 * and dereference that payload unchecked, so kind and payload must stay in step.
 */
#include "store/error.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace parimonde::store {

StoreError::StoreError(sqlite::Error cause) : kind_(Kind::Sqlite), sqlite_(std::move(cause)) {}

// The JSON error is flattened to its description here, so both cause accessors give nullptr for
// it.
StoreError::StoreError(const support::json::Error& cause)
    : kind_(Kind::Corrupt), text_(cause.describe()) {}

StoreError::StoreError(kernel::KernelError cause)
    : kind_(Kind::Kernel), kernel_(std::move(cause)) {}

StoreError StoreError::corrupt(std::string text) { return {Kind::Corrupt, std::move(text)}; }
StoreError StoreError::not_found(std::string what) { return {Kind::NotFound, std::move(what)}; }
StoreError StoreError::refused(std::string sentence) {
  return {Kind::Refused, std::move(sentence)};
}

support::Code code_of(const StoreError& e) {
  switch (e.kind()) {
    case StoreError::Kind::NotFound:
      return support::Code::NotFound;
    case StoreError::Kind::Refused:
      return support::Code::FailedPrecondition;
    // Busy and locked mean contention that may pass, so a caller can tell them from lasting
    // database failures.
    case StoreError::Kind::Sqlite:
      return e.sqlite_cause() && (e.sqlite_cause()->code == SQLITE_BUSY ||
                                  e.sqlite_cause()->code == SQLITE_LOCKED)
                 ? support::Code::Unavailable
                 : support::Code::Internal;
    case StoreError::Kind::Corrupt:
    case StoreError::Kind::Kernel:
      return support::Code::Internal;
  }
  // Reached only if the kind holds a value outside the enumerators.
  return support::Code::Internal;
}

std::string StoreError::message() const {
  switch (kind_) {
    case Kind::Sqlite:
      return "database error: " + sqlite_->describe();
    case Kind::Corrupt:
      return "stored data could not be read: " + text_;
    // Callers give a noun phrase, not a sentence: not_found("decision 7") displays as "decision 7
    // not found".
    case Kind::NotFound:
      return text_ + " not found";
    case Kind::Refused:
      return text_;
    case Kind::Kernel:
      return "stored history is not valid: " + kernel_->message();
  }
  return text_;
}

std::string StoreError::debug() const {
  switch (kind_) {
    case Kind::Sqlite:
      return fmt::format("Sqlite({})", sqlite_->debug());
    case Kind::Corrupt:
      return fmt::format("Corrupt(\"{}\")", text_);
    case Kind::NotFound:
      return fmt::format("NotFound(\"{}\")", text_);
    case Kind::Refused:
      return fmt::format("Refused(\"{}\")", text_);
    case Kind::Kernel:
      return fmt::format("Kernel({})", kernel_->debug());
  }
  return text_;
}

}  // namespace parimonde::store

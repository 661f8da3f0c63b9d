// StoreError: the error of every store operation, and the store's Result.
//
// Five kinds, each with one fixed display sentence, which is what a person reads when a
// command fails:
//   Sqlite    "database error: {the database layer's description}"
//   Corrupt   "stored data could not be read: {text}"
//   NotFound  "{what} not found"
//   Refused   the sentence itself, unchanged
//   Kernel    "stored history is not valid: {the KernelError's sentence}"
// Sqlite and Kernel keep the error they wrap as their cause. The implicit conversions let
// an operation pass a database, JSON or kernel failure on with `std::unexpected(e)`.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "kernel/error.hpp"
#include "store/sqlite.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace parimonde::store {

class StoreError {
 public:
  enum class Kind { Sqlite, Corrupt, NotFound, Refused, Kernel };

  // Any failure of the database layer.
  StoreError(sqlite::Error cause);  // NOLINT: implicit on purpose
  // A JSON reading or writing failure: Corrupt with the reader's description and, when it
  // has one, " at line {line} column {column}".
  StoreError(const support::json::Error& cause);  // NOLINT
  // A refusal of the stored history by the preference kernel.
  StoreError(kernel::KernelError cause);  // NOLINT

  static StoreError corrupt(std::string text);
  static StoreError not_found(std::string what);  // e.g. "decision dec-…"
  static StoreError refused(std::string sentence);

  Kind kind() const { return kind_; }
  // The display sentence (table above).
  std::string message() const;
  // The kind's name with its payload, for developers only.
  std::string debug() const;
  // The payload text of Corrupt, NotFound and Refused; empty for the other two.
  const std::string& text() const { return text_; }
  // The wrapped cause of Sqlite and Kernel; nullptr for the others.
  const sqlite::Error* sqlite_cause() const { return sqlite_ ? &*sqlite_ : nullptr; }
  const kernel::KernelError* kernel_cause() const { return kernel_ ? &*kernel_ : nullptr; }

  friend bool operator==(const StoreError&, const StoreError&) = default;

 private:
  StoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::optional<sqlite::Error> sqlite_;
  std::optional<kernel::KernelError> kernel_;
};

// NotFound for NotFound, FailedPrecondition for Refused, Unavailable for a busy or locked
// database, Internal for the rest.
support::Code code_of(const StoreError& e);

template <class T>
using Result = support::Result<T, StoreError>;

}  // namespace parimonde::store

// The display form is the sentence.
template <>
struct fmt::formatter<parimonde::store::StoreError> : fmt::formatter<std::string_view> {
  auto format(const parimonde::store::StoreError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

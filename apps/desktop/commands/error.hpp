// Error: what a command meets on its way, its kind kept beside the sentence it answers.
//
// Every error a body can meet becomes one of these without losing what it was: made from
// a store, kernel, JSON, input/output, random-source, ingest or lock failure it keeps that error
// (store() and kernel() hand it back, so a caller can branch on a NotFound), and its
// sentence is to_message of it, the exact text the page is shown. A body's own refusal
// is made from its sentence (Kind::Refused); the router's argument and state refusals
// have kinds of their own. Where only a sentence goes (the answer to the page) an Error
// reads as its sentence.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/importing/error.hpp"
#include "ingest/error.hpp"
#include "ingest/io_error.hpp"
#include "kernel/error.hpp"
#include "store/error.hpp"
#include "support/guarded.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::commands {

class Error {
 public:
  enum class Kind {
    Refused,    // a sentence of the body's own (or of the core function it called)
    Arguments,  // an argument could not be read: "invalid args `k` for command `c`: …"
    State,      // a piece of managed state is not registered
    Store,
    Kernel,
    Json,
    Io,
    Ingest,
    Import,  // a table or its names could not be read
    Random,
    Poisoned,
    Fault,  // the body threw: "command c failed inside: …"
  };

  // NOLINTBEGIN: implicit on purpose, so TRY and std::unexpected pass these on.
  Error(const store::StoreError& e);
  Error(const kernel::KernelError& e);
  Error(const support::json::Error& e);
  Error(const std::error_code& e);
  Error(const writing::Error& e);
  Error(const ingest::IoError& e);
  Error(const ingest::IngestError& e);
  Error(const importing::ImportError& e);
  Error(const decisions::DecisionError& e);
  Error(const support::RandomError& e);
  Error(const support::Poisoned& e);
  // NOLINTEND
  // A refusal worded by the body (or by the core function it called).
  explicit Error(std::string sentence) : Error(Kind::Refused, std::move(sentence)) {}
  Error(Kind kind, std::string sentence) : kind_(kind), sentence_(std::move(sentence)) {}

  Kind kind() const { return kind_; }
  const std::string& sentence() const { return sentence_; }
  // The store's or the kernel's own error, for Kind::Store and Kind::Kernel; else nullptr.
  const store::StoreError* store() const { return store_ ? &*store_ : nullptr; }
  const kernel::KernelError* kernel() const { return kernel_ ? &*kernel_ : nullptr; }

  // NOLINTNEXTLINE: the answer to the page is the sentence alone.
  operator const std::string&() const { return sentence_; }

  friend bool operator==(const Error&, const Error&) = default;
  friend bool operator==(const Error& e, std::string_view sentence) {
    return e.sentence_ == sentence;
  }
  friend bool operator==(const Error& e, const std::string& sentence) {
    return e.sentence_ == sentence;
  }
  friend bool operator==(const Error& e, const char* sentence) { return e.sentence_ == sentence; }

 private:
  Kind kind_;
  std::string sentence_;
  std::optional<store::StoreError> store_;
  std::optional<kernel::KernelError> kernel_;
};

// The kind's name, for developers and test output.
std::string_view kind_name(Error::Kind kind);
// "Store: database error: …", for test output.
std::ostream& operator<<(std::ostream& out, const Error& e);

template <class T>
using Result = support::Result<T, Error>;

}  // namespace parimonde::desktop::commands

// Error: what a command meets on its way, as its code and the sentence it answers.
//
// Any module's error becomes one of these in one way: its sentence (`message()`) whole,
// with nothing added, stripped or changed, and its code (`code_of`, support/code.hpp),
// so TRY passes it up from any layer below. A body's own refusal is made from its
// sentence, with the code that fits (FailedPrecondition when none is named). Where only a
// sentence goes (a test's output) an Error reads as its sentence.
#pragma once

#include <concepts>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>

#include "support/code.hpp"
#include "support/json_fwd.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::commands {

using support::Code;

// An error of a module: its sentence and its code.
template <class E>
concept ModuleError = requires(const E& e) {
  { e.message() } -> std::convertible_to<std::string>;
  { code_of(e) } -> std::same_as<Code>;
};

class Error {
 public:
  // NOLINTBEGIN: implicit on purpose, so TRY and std::unexpected pass these on.
  template <ModuleError E>
  Error(const E& e) : Error(code_of(e), std::string(e.message())) {}
  // The three records of support/ that carry their sentence as a member.
  Error(const support::json::Error& e);
  Error(const support::RandomError& e);
  Error(const std::error_code& e);
  // NOLINTEND
  // A refusal worded by the body (or by the core function it called).
  explicit Error(std::string sentence) : Error(Code::FailedPrecondition, std::move(sentence)) {}
  Error(Code code, std::string sentence) : code_(code), sentence_(std::move(sentence)) {}

  Code code() const { return code_; }
  const std::string& sentence() const { return sentence_; }

  friend bool operator==(const Error&, const Error&) = default;
  friend bool operator==(const Error& e, std::string_view sentence) {
    return e.sentence_ == sentence;
  }

 private:
  Code code_;
  std::string sentence_;
};

// "not_found: decision dec-1 not found", for test output.
std::ostream& operator<<(std::ostream& out, const Error& e);

template <class T>
using Result = support::Result<T, Error>;

}  // namespace parimonde::desktop::commands

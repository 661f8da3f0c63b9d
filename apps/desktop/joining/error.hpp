// The module's error: a poisoned lock of the joining state, no connection to judge over,
// or the system's description of a file or folder that could not be made.
#pragma once

#include <string>
#include <string_view>

#include "support/code.hpp"
#include "support/guarded.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::joining {

inline constexpr std::string_view kNotJoined = "not joined to a decision";

class JoiningError {
 public:
  enum class Kind { Poisoned, NotJoined, Io };

  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  JoiningError(support::Poisoned) : kind_(Kind::Poisoned) {}
  JoiningError(support::IoError io) : kind_(Kind::Io), io_(std::move(io)) {}
  // NOLINTEND
  static JoiningError not_joined() { return JoiningError(Kind::NotJoined); }

  Kind kind() const { return kind_; }
  // The system's error, for Kind::Io.
  const support::IoError& io() const { return io_; }
  // "poisoned lock: another task failed inside", kNotJoined, or the system's sentence.
  std::string message() const;

 private:
  explicit JoiningError(Kind kind) : kind_(kind) {}
  Kind kind_;
  support::IoError io_;
};

support::Code code_of(const JoiningError& e);

template <class T>
using Result = support::Result<T, JoiningError>;

}  // namespace parimonde::desktop::joining

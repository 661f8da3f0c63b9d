// The module's error: a poisoned lock of the joining state, no connection to judge over,
// the system's description of a file or folder that could not be made, the judge client's
// error as the host's answer made it, or a sentence of the joining commands' own.
#pragma once

#include <string>
#include <string_view>

#include "network/error.hpp"
#include "support/code.hpp"
#include "support/guarded.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::joining {

inline constexpr std::string_view kNotJoined = "not joined to a decision";

class JoiningError {
 public:
  enum class Kind { Poisoned, NotJoined, Io, Network, Said };

  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  JoiningError(support::Poisoned) : kind_(Kind::Poisoned) {}
  JoiningError(support::IoError io) : kind_(Kind::Io), io_(std::move(io)) {}
  JoiningError(network::NetworkError network)
      : kind_(Kind::Network), network_(std::move(network)) {}
  // NOLINTEND
  static JoiningError not_joined() { return JoiningError(Kind::NotJoined); }
  // One of the commands' own sentences, answered exactly as it is.
  static JoiningError said(std::string sentence,
                           support::Code code = support::Code::FailedPrecondition) {
    JoiningError e(Kind::Said);
    e.said_ = std::move(sentence);
    e.code_ = code;
    return e;
  }

  Kind kind() const { return kind_; }
  // The system's error, for Kind::Io.
  const support::IoError& io() const { return io_; }
  // The client's error, for Kind::Network.
  const network::NetworkError& network() const { return network_; }
  support::Code said_code() const { return code_; }
  // "poisoned lock: another task failed inside", kNotJoined, the system's sentence, the
  // client's sentence with its opening, or the own sentence.
  std::string message() const;

 private:
  explicit JoiningError(Kind kind) : kind_(kind) {}
  Kind kind_;
  support::IoError io_;
  network::NetworkError network_ = network::NetworkError::unexpected("");
  std::string said_;
  support::Code code_ = support::Code::FailedPrecondition;
};

support::Code code_of(const JoiningError& e);

template <class T>
using Result = support::Result<T, JoiningError>;

}  // namespace parimonde::desktop::joining

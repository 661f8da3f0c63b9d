// The module's error: one sentence for a person with its code. A poisoned lock, a folder
// of this machine that cannot be read and the judge client's errors keep the sentences of
// their own modules.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "network/error.hpp"
#include "support/code.hpp"
#include "support/guarded.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::gathering {

inline constexpr std::string_view kNameFirst =
    "this installation needs a name, so a file can be traced back to it";
inline constexpr std::string_view kStillWaiting =
    "the host is still waiting for another machine to say what it holds";

class GatheringError {
 public:
  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  GatheringError(const support::Poisoned& e) : code_(code_of(e)), sentence_(e.message()) {}
  GatheringError(const support::IoError& e) : code_(code_of(e)), sentence_(e.message()) {}
  GatheringError(const network::NetworkError& e);
  // NOLINTEND
  // A blocking job that did not complete, in the runtime's words.
  static GatheringError job(std::string description) {
    return {support::Code::Internal, std::move(description)};
  }
  static GatheringError unnamed() {
    return {support::Code::FailedPrecondition, std::string(kNameFirst)};
  }

  const std::string& message() const { return sentence_; }
  friend support::Code code_of(const GatheringError& e) { return e.code_; }
  friend bool operator==(const GatheringError&, const GatheringError&) = default;

 private:
  GatheringError(support::Code code, std::string sentence)
      : code_(code), sentence_(std::move(sentence)) {}
  support::Code code_;
  std::string sentence_;
};

template <class T>
using Result = support::Result<T, GatheringError>;

}  // namespace parimonde::desktop::gathering

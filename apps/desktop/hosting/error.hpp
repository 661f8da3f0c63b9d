// The hosting commands' one error: a poisoned hosting slot or store ("poisoned lock:
// another task failed inside"), one of the server's or `Hosted`'s own locks found poisoned
// (an internal failure naming it), a server that could not start (the system's sentence),
// or the store's own sentence.
#pragma once

#include <string>
#include <string_view>

#include "network/error.hpp"
#include "network/host/poisoned.hpp"
#include "network/host/served.hpp"
#include "store/error.hpp"
#include "support/code.hpp"
#include "support/guarded.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::hosting {

inline constexpr std::string_view kCouldNotStart = "could not start hosting";

class HostingError {
 public:
  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  HostingError(support::Poisoned);
  HostingError(const network::host::PoisonedLock& lock);
  HostingError(const network::host::Fault& fault);
  HostingError(const network::host::StartError& start);
  HostingError(const store::StoreError& store);
  HostingError(const support::RandomError& random);
  HostingError(const network::NetworkError& network);
  // NOLINTEND
  HostingError(support::Code code, std::string message)
      : code_(code), message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  friend support::Code code_of(const HostingError& e) { return e.code_; }

 private:
  support::Code code_;
  std::string message_;
};

template <class T>
using Result = support::Result<T, HostingError>;

}  // namespace parimonde::desktop::hosting

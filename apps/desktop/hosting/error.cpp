/*
 * Turns the failures of the lower layers into one code and one sentence; the conversions here all
 * end in the constructor that takes both.
 */
#include "apps/desktop/hosting/error.hpp"

#include "apps/desktop/hosting/reading.hpp"

namespace parimonde::desktop::hosting {

using support::Code;

HostingError::HostingError(support::Poisoned poisoned)
    : HostingError(Code::Internal, poisoned.message()) {}

HostingError::HostingError(const network::host::PoisonedLock& lock)
    : HostingError(Code::Internal, broken(lock)) {}

// A fault caused by a poisoned lock gets the same sentence as the PoisonedLock conversion above;
// other faults keep their own message.
HostingError::HostingError(const network::host::Fault& fault)
    : HostingError(Code::Internal,
                   fault.poisoned() ? broken(*fault.poisoned()) : fault.message()) {}

// Without a system error there is no code to derive, so the failure counts as Unavailable.
HostingError::HostingError(const network::host::StartError& start)
    : HostingError(start.system() ? support::code_of(*start.system()) : Code::Unavailable,
                   start.message()) {}

HostingError::HostingError(const store::StoreError& store)
    : HostingError(code_of(store), store.message()) {}

HostingError::HostingError(const support::RandomError& random)
    : HostingError(Code::Unavailable, random.message) {}

HostingError::HostingError(const network::NetworkError& network)
    : HostingError(Code::Internal, network.message()) {}

}  // namespace parimonde::desktop::hosting

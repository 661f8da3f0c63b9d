/*
 * Forwards the store's clock to support's, keeping support/clock.hpp out of the header.
 */
#include "store/tokens.hpp"

#include "support/clock.hpp"

namespace parimonde::store {

std::int64_t now_millis() { return support::now_ms(); }

}  // namespace parimonde::store

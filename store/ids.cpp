// Identifiers minted by the store: a prefix and a fresh random UUID.
#include <cstdio>
#include <cstdlib>

#include "store/store.hpp"
#include "support/random.hpp"

namespace parimonde::store {

namespace {

std::string mint(std::string_view prefix) {
  auto id = support::new_id(prefix);
  // getrandom(2) cannot fail for a 16-byte request on the kernels this program runs on
  // (only ENOSYS before Linux 3.17); an id that is not random would break uniqueness,
  // so there is nothing sound to hand out instead.
  if (!id) {
    std::fprintf(stderr, "cannot mint an identifier: %s\n", id.error().message.c_str());
    std::abort();
  }
  return std::move(*id);
}

}  // namespace

std::string Store::new_decision_id() const { return mint(support::kDecisionPrefix); }
std::string Store::new_candidate_id() const { return mint(support::kCandidatePrefix); }
std::string Store::new_event_id() const { return mint(support::kEventPrefix); }

}  // namespace parimonde::store

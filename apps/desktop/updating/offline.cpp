/*
 * Supplies a Wire whose get ignores its arguments and returns an error, so callers go through
 * their ordinary handling of a failed request.
 */
#include "apps/desktop/updating/offline.hpp"

namespace parimonde::desktop::updating {
namespace {

class Offline final : public Wire {
 public:
  support::Result<Reply, Unreachable> get(const std::string&, const Pairs&, const Pairs&) override {
    return std::unexpected(Unreachable::no_answer("this build does not reach the internet"));
  }
};

}  // namespace

std::shared_ptr<Wire> offline_wire() { return std::make_shared<Offline>(); }

}  // namespace parimonde::desktop::updating

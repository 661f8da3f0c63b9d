#include "apps/desktop/joining/release.hpp"

#include <system_error>
#include <type_traits>
#include <utility>

#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/gathering/on_network.hpp"
#include "network/join/join.hpp"

namespace parimonde::desktop::joining {
namespace {

namespace fs = std::filesystem;

// The decision's entry of a map of the gathered corpora, dropped after its lock is let go.
template <class Locked>
void forget(Locked& map, const std::string& decision) {
  typename std::remove_cvref_t<decltype(**map.lock())>::node_type gone;
  if (auto entries = map.lock()) gone = (**entries).extract(decision);
}

}  // namespace

Result<void> release(Joining& joining, gathering::Gathered& gathered) {
  joining.session.fetch_add(1);
  const std::shared_ptr<Connection> connection =
      std::exchange(*TRY(joining.connection.lock()), nullptr);
  const std::optional<comparators::Lease> lease =
      std::exchange(*TRY(joining.lease.lock()), std::nullopt);
  std::optional<Asking> attempt = std::exchange(*TRY(joining.asking.lock()), std::nullopt);
  attempt.reset();
  TRY(joining.held.lock())->clear();
  TRY(joining.holdings.lock())->clear();
  TRY(joining.pieces.lock())->clear();
  TRY(joining.fetching.lock())->clear();
  if (auto folder = std::exchange(*TRY(joining.folder.lock()), std::nullopt)) {
    std::error_code ignored;  // a folder that will not go is left to the system
    fs::remove_all(*folder, ignored);
  }
  if (lease && connection) (void)on_network(connection->give_up(lease->id));
  if (connection) {
    forget(gathered.peer_secrets, connection->decision());
    forget(gathered.joined, connection->decision());
  }
  return {};
}

}  // namespace parimonde::desktop::joining

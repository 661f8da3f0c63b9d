// The managed state shared by the commands. Registered once by the set-up, before any
// command is served, and handed by reference to each command that names a piece.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/core/named.hpp"
#include "store/store.hpp"
#include "support/guarded.hpp"

namespace parimonde::desktop {

namespace updating {
class Updates;
}  // namespace updating
namespace joining {
struct Joining;
}  // namespace joining
namespace gathering {
struct Gathered;
}  // namespace gathering
namespace hosting {
struct Running;
}  // namespace hosting
class Presence;
namespace proposing {
struct Pending;
}  // namespace proposing

using GuardedStore = support::Guarded<store::Store>;
// Nothing, or the one host server of the process once hosting has started.
using HostingSlot = support::Guarded<std::optional<hosting::Running>>;

// The state most commands take. The one mutex around the store serialises every database
// access of the program, taken one way, `store->lock()`, and held for short steps only;
// a task that fails while holding it poisons it for good.
struct AppState {
  std::shared_ptr<GuardedStore> store;
  // Where the judges admitted by this host are kept (data folder/"seats.json"); the set-up
  // neither reads nor creates it.
  std::filesystem::path seats;
  // Where pictures found inside documents are stored (data folder/"pictures"); none when
  // the data folder is unknown.
  std::optional<std::filesystem::path> pictures;
  // Empty until the first "start_hosting", then kept until the process ends. Every hosting
  // command takes it first and holds it to its end.
  std::shared_ptr<HostingSlot> hosting;
};

// Every piece of managed state, by reference count. A piece a test does not need may be
// left empty; a command that needs it is then refused with a sentence naming it.
struct Managed {
  std::shared_ptr<AppState> app;
  std::shared_ptr<Named> named;
  std::shared_ptr<updating::Updates> updates;
  // The judge side of a decision hosted on another machine; idle at set-up.
  std::shared_ptr<joining::Joining> joining;
  // The gathered corpora, which the hosting of decisions shares.
  std::shared_ptr<gathering::Gathered> gathered;
  // The host presence list: the one discovery, for listing hosts and announcing this one.
  std::shared_ptr<Presence> presence;
  // The reading held between proposing candidates and keeping them; empty at set-up.
  std::shared_ptr<proposing::Pending> pending;
};

}  // namespace parimonde::desktop

// The judge side's one managed state: everything this installation keeps about a decision
// hosted on another machine while it joins or judges it. At most one pairing attempt and
// one admitted connection at a time. Each field has its own lock, held only for a copy, a
// swap or an insertion in memory, never across a network, file or timer wait; the per-
// content locks of `fetching` are the only ones held across waits. Made idle at set-up and
// kept until the process ends; nothing runs for it at shut-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "apps/desktop/joining/error.hpp"
#include "apps/desktop/joining/held.hpp"
#include "apps/desktop/joining/seats.hpp"
#include "comparators/judge.hpp"
#include "comparators/serve.hpp"
#include "network/join/client.hpp"
#include "network/pairing/secret.hpp"
#include "support/guarded.hpp"

namespace parimonde::network::join {
class Join;
}  // namespace parimonde::network::join

namespace parimonde::desktop::joining {

using network::join::Join;
// The admitted connection to a host, shared: a command takes its own reference and lets
// the lock go before it asks anything over it (connection.hpp).
class Connection;
// A pairing attempt waiting for the host's user to confirm the six digits (attempt.hpp).
class Attempt;

template <class V>
using ByKey = std::map<std::string, V, std::less<>>;

// The attempt waiting for confirmation. It is told apart from a later one by the identity
// of `pairing`, never by its contents.
struct Asking {
  std::shared_ptr<Attempt> pairing;
  std::string decision;
};

// The seat key of an admission's channel, which proves a return to the same host.
using Seat = network::pairing::Key;

struct Joining {
  support::Guarded<std::optional<Asking>> asking;
  support::Guarded<std::shared_ptr<Connection>> connection;
  // The one pair this judge holds.
  support::Guarded<std::optional<comparators::Lease>> lease;
  support::Guarded<Held> held;
  // The session folder for received files, made on first need.
  support::Guarded<std::optional<std::filesystem::path>> folder;
  // The evidence of the pair in hand as the host described it, by material key.
  support::Guarded<ByKey<comparators::serve::Holding>> holdings;
  // The offsets already written into each content's partial copy.
  support::Guarded<ByKey<std::set<std::uint64_t>>> pieces;
  // One lock a content, so one placement or download of a content runs at a time.
  support::Guarded<ByKey<std::shared_ptr<std::mutex>>> fetching;
  // Kept for returning to hosts; survives leaving.
  support::Guarded<Seats<Seat>> seats;
  // How many times a session was let go. A command that waits stores its result only
  // while this is what it read at its start.
  std::atomic<std::uint64_t> session{0};

  // How this judge's client reaches hosts, and its two deadlines; set before the first
  // command and never changed after. Tests send from a loopback address of their own (a
  // host counts attempts per source) and shorten the deadlines.
  network::join::Settings client_settings;
  network::join::Patience patience;
};

// A new reference to the admitted connection; kNotJoined when there is none.
Result<std::shared_ptr<Connection>> connection(Joining& joining);

// The lock of content `key`, made on first use; the map's lock is let go before it is
// handed out, so the caller waits on it with nothing else held.
Result<std::shared_ptr<std::mutex>> fetch_lock(Joining& joining, std::string_view key);

}  // namespace parimonde::desktop::joining

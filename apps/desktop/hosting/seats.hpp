// The seats file, "seats.json" in the data folder: the names under which judges were
// admitted to each decision, kept so that a judge coming back after a restart keeps its
// seat and no other judge takes that name. One compact JSON object, decision id to an
// object of judge id to seat name, both levels in ascending byte order of their keys
// ("{}" for no seats). It holds ids and display names only, never a token or a key.
#pragma once

#include <map>
#include <string>

#include "apps/desktop/core/app_state.hpp"
#include "network/host/poisoned.hpp"
#include "network/host/served.hpp"

namespace parimonde::desktop::hosting {

// Decision id to judge id to seat name, as the server's admissions keep it.
using SeatTable = decltype(network::host::Admissions::seats);

// The table without the decisions the workspace no longer has (archived ones stay); the
// table as given when the store's lock is poisoned or the decisions cannot be listed.
SeatTable still_decided(GuardedStore& store, SeatTable seats);

// The file's bytes for a table.
std::string seats_text(const SeatTable& seats);

// Writes the file from the running server's seats, without the deleted decisions, in
// place of the old one. Nothing without a seats path; a failed write is dropped (the next
// one tries again). Only a poisoned "admissions" is an error. Disk work happens after
// "admissions" is released.
network::host::Locked<void> keep_seats(const AppState& state, network::host::Served& served);

}  // namespace parimonde::desktop::hosting

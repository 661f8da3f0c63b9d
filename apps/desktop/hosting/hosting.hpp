// The hosting commands' entry points over the application state. Each takes the hosting
// slot first and holds it to its end; a poisoned slot fails with "poisoned lock: another
// task failed inside" and changes nothing. Every one answers the whole status, the empty
// record while nothing is hosted.
//
// Starting offers one decision. The first start of the process builds the `Hosted`,
// starts the one host server (any free port, a fresh pairing code) and puts back the seats
// of an earlier run; the server, its port and its code then stay until the process ends,
// and every later start only adds an offer. Starts are serialised, so no second server
// ever listens. After every offer and every withdrawal the host is announced again.
#pragma once

#include <memory>
#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/core/named.hpp"
#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/hosting/error.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "apps/desktop/hosting/status.hpp"
#include "network/where.hpp"

namespace parimonde::desktop::hosting {

// What starting and stopping reach beside the application state.
struct Around {
  std::shared_ptr<gathering::Gathered> gathered;
  Presence& presence;
  Instance self;  // this installation, whose id the announcement is derived from
};

// Offers `decision` under its current name, its media's content hashes cached first (that
// reading holds no lock). An unknown decision answers the store's not-found sentence, the
// server started all the same.
Result<HostingStatus> start_hosting(const AppState& app, const Around& around,
                                    std::string_view decision);
// Withdraws `decision`: its desks and handed pairs go, its judges stay known for a later
// offer, the corpus gathering stops waiting for their machines; the seats file is written.
Result<HostingStatus> stop_hosting(const AppState& app, const Around& around,
                                   std::string_view decision);

Result<HostingStatus> hosting_status(const AppState& app);
Result<HostingStatus> confirm_request(const AppState& app, std::string_view request);
Result<HostingStatus> refuse_request(const AppState& app, std::string_view request);
Result<HostingStatus> new_pairing_code(const AppState& app);

// Brings the announcement in line with what is on offer: whatever was announced is
// withdrawn, and while something is on offer the host is announced again under the handle
// of `installation` at the server's port. A failure leaves it unannounced; it never fails
// the caller. The caller holds the hosting slot.
void advertise(Running& running, Presence& presence, std::string_view installation);

// Whether `at` names this installation's own running server: its port, and a loopback
// name or address (localhost in any case, 127.x.y.z, ::1, with or without brackets) or
// this machine's address on the local network. False while nothing is hosted.
bool is_own_host(const AppState& app, const network::Where& at);

}  // namespace parimonde::desktop::hosting

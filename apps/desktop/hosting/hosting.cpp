/*
 * Carries out the hosting commands against one optional `Running`, which the slot in the
 * application state guards. `start_hosting` fills the slot; stopping, status, the answers to
 * requests and new codes go through `under_slot`, which skips their change while it is empty.
 * Where a command needs the slot together with the store, desks, admissions or gatherings, it
 * takes the slot first. Stopping hands the seats to `keep_seats`, and `reseat` puts those of an
 * earlier run back when the server is first started.
 */
#include "apps/desktop/hosting/hosting.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "apps/desktop/gathering/serving.hpp"
#include "apps/desktop/hosting/requests.hpp"
#include "apps/desktop/hosting/seats.hpp"
#include "apps/desktop/importing/media_jobs.hpp"
#include "store/caches.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "support/case_mapping.hpp"
#include "support/json.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::hosting {

namespace {

// A seats file larger than this is not one this program wrote; it is left unread.
constexpr std::uint64_t kLargestSeatsFile = 64 << 20;

// The pointer is borrowed from `app`, which must outlive its use.
Result<HostingSlot*> slot_of(const AppState& app) {
  if (!app.hosting)
    return std::unexpected(HostingError(support::Code::Internal, "hosting is not set up"));
  return app.hosting.get();
}

// The content hashes of the decision's media files put in the store's cache, the files
// read without the store held. Nothing of it fails the start.
void address_media(GuardedStore& guarded, std::string_view decision) {
  std::map<std::string, std::filesystem::path> files;
  {
    auto store = guarded.lock();
    if (!store) return;
    auto active = store::Candidates(**store).active_candidate_ids(decision);
    if (!active) return;
    files = importing::unaddressed_media(**store, *active);
  }
  // The first hold has ended by here; with nothing to hash, the store is not locked a second time.
  if (files.empty()) return;
  const auto hashes = importing::address_media(files);
  auto store = guarded.lock();
  if (!store) return;
  store::Caches caches(**store);
  // A hash that cannot be stored is passed over, and the rest are still tried.
  for (const auto& [print, hash] : hashes) (void)caches.remember_content_hash(print, hash);
}

// The seats file as decision id to judge id to seat name; none for anything but a JSON
// object of objects of strings.
std::optional<SeatTable> read_seats(const std::filesystem::path& path) {
  auto bytes = gathering::read_whole_up_to(path, kLargestSeatsFile);
  if (!bytes || !*bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  auto document = support::json::parse(text);
  if (!document || !document->root().is_object()) return std::nullopt;
  SeatTable table;
  for (const auto& [decision, judges] : document->root().items()) {
    // One malformed entry discards the whole table, so seats are never put back from half a file.
    if (!judges.is_object()) return std::nullopt;
    auto& seated = table[decision];
    for (const auto& [judge, name] : judges.items()) {
      if (!name.is_string()) return std::nullopt;
      seated.emplace(judge, name.get<std::string>());
    }
  }
  return table;
}

// The form in which names are compared, never the one stored: " Ana " and "ana" both become "ana".
std::string folded(std::string_view name) { return support::lower(support::trim_white(name)); }

// The judges of an earlier run seated again under their names, for the decisions that are
// still there; a name another judge id already holds at that decision (told apart trimmed
// and lower-cased) is passed over.
Result<void> reseat(const AppState& app, network::host::Served& served) {
  if (app.seats.empty() || !app.store) return {};
  auto read = read_seats(app.seats);
  // A seats file that does not read counts as no earlier seats, so the server still starts.
  if (!read) return {};
  // Filtered before the admissions are locked, so that lock is not held during the store lookup.
  const SeatTable table = still_decided(*app.store, std::move(*read));
  auto admissions = TRY(served.admissions.lock());
  for (const auto& [decision, judges] : table) {
    for (const auto& [judge, name] : judges) {
      // Looked up afresh for each judge, because `seat` below may have added to it. If the file
      // gives two judges "Ana" and "ana", the second finds the first seated and is passed over.
      const auto seated = admissions->seats.find(decision);
      const bool held =
          seated != admissions->seats.end() &&
          std::any_of(seated->second.begin(), seated->second.end(), [&](const auto& seat) {
            // The judge's own seat is left out of the comparison, so it cannot block its own
            // return.
            return seat.first != judge && folded(seat.second) == folded(name);
          });
      if (!held) admissions->seat(decision, judge, name);
    }
  }
  return {};
}

// The one server of the process, started by the first call that finds none.
Result<Running*> running_of(const AppState& app, const Around& around,
                            std::optional<Running>& slot) {
  if (slot) return &*slot;
  auto hosted = std::make_shared<Hosted>(app.store, around.gathered);
  // Set before the server starts, so no request can reach a `Hosted` that does not know its own
  // machine.
  hosted->own_machine(around.self.id);
  auto host = TRY(network::host::Host::start(hosted, 0));
  TRY(reseat(app, *host.served));
  // Filled last: if starting or reseating fails, the slot stays empty and the next call tries
  // again from the beginning.
  slot.emplace(Running{std::move(host), std::move(hosted), std::nullopt, false});
  return &*slot;
}

// The slot held while `change` runs on what is hosted (nothing while nothing is), then the
// status built under the same hold.
template <class Change>
Result<HostingStatus> under_slot(const AppState& app, Change&& change) {
  HostingSlot* slot = TRY(slot_of(app));
  auto held = TRY(slot->lock());
  // A failed change returns its error here, and no status is built.
  if (*held) TRY(change(**held));
  return status(*held, *app.store);
}

}  // namespace

Result<HostingStatus> start_hosting(const AppState& app, const Around& around,
                                    std::string_view decision) {
  HostingSlot* slot = TRY(slot_of(app));
  // Done before the slot is taken, so reading large media files does not keep the other hosting
  // commands waiting.
  address_media(*app.store, decision);
  auto held = TRY(slot->lock());
  Running* running = TRY(running_of(app, around, *held));
  std::string name;
  {
    // The name is copied out and the store let go at the end of this block, before the offer and
    // the status, which is given the guarded store itself.
    auto store = TRY(app.store->lock());
    name = TRY(store::Decisions(*store).decision_meta(decision)).name;
  }
  // The offer must stand before `advertise`, which goes by what is on offer.
  TRY(running->hosted->offer(decision, name));
  advertise(*running, around.presence, around.self.id);
  return status(*held, *app.store);
}

Result<HostingStatus> stop_hosting(const AppState& app, const Around& around,
                                   std::string_view decision) {
  return under_slot(app, [&](Running& running) -> Result<void> {
    std::vector<std::string> machines;
    {
      auto desks = TRY(running.hosted->desks.lock());
      desks->offered.erase(std::string(decision));
      std::erase_if(desks->desks, [&](const auto& desk) { return desk.first.first == decision; });
      std::erase_if(desks->handed,
                    [&](const auto& handed) { return handed.second.decision == decision; });
      // The machine ids are copied out so that the gatherings are locked only after the desks are
      // released.
      if (const auto seats = desks->judges.find(decision); seats != desks->judges.end())
        for (const auto& [id, seat] : seats->second)
          if (seat.machine) machines.push_back(seat.machine->id);
    }
    // If this lock fails, the waiting is left as it is, and the withdrawal still goes on to the
    // announcement and the seats.
    if (auto ledgers = around.gathered->gatherings.lock())
      if (const auto gathering = (*ledgers)->find(decision); gathering != (*ledgers)->end())
        for (const auto& machine : machines) gathering->second.stop_waiting(machine);
    advertise(running, around.presence, around.self.id);
    // A failure here is the command's answer, though the offer is already withdrawn by then.
    return keep_seats(app, *running.host.served);
  });
}

// The change does nothing; `under_slot` builds the answer.
Result<HostingStatus> hosting_status(const AppState& app) {
  return under_slot(app, [](Running&) -> Result<void> { return {}; });
}

Result<HostingStatus> confirm_request(const AppState& app, std::string_view request) {
  return under_slot(app, [&](Running& running) { return confirm(running, app, request); });
}

Result<HostingStatus> refuse_request(const AppState& app, std::string_view request) {
  return under_slot(app, [&](Running& running) { return refuse(running, request); });
}

Result<HostingStatus> new_pairing_code(const AppState& app) {
  return under_slot(app, [](Running& running) { return new_code(running); });
}

bool is_own_host(const AppState& app, const network::Where& at) {
  if (!app.hosting) return false;
  std::uint16_t port = 0;
  {
    auto held = app.hosting->lock();
    if (!held || !**held) return false;
    // The port is copied so that the slot is free again before the address checks.
    port = (**held)->host.address.port();
  }
  if (at.port != port) return false;
  // Brackets are stripped from both ends, so "[::1]" is compared as "::1".
  std::string_view host = at.host;
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  std::string lowered(host);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
  if (lowered == "localhost") return true;
  boost::system::error_code ec;
  // With an error code, a host name that is not an address is reported in `ec` instead of thrown.
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (!ec && address.is_v4() && address.to_v4().to_bytes()[0] == 127) return true;
  if (!ec && address.is_v6() && address.to_v6() == boost::asio::ip::address_v6::loopback())
    return true;
  // Compared as text, so the address must be spelled exactly as `local_address` gives it.
  const auto local = local_address();
  return local && *local == host;
}

}  // namespace parimonde::desktop::hosting

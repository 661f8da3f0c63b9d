/*
 * Gathers the host's visible state and writes it as JSON. `status` asks the running server for its
 * code and pending requests, and `at_the_desks` joins the desks' judges with a tally of stored
 * events. The parts are read one after another under separate locks, so a change between two reads
 * can show in one part and not in another.
 */
#include "apps/desktop/hosting/status.hpp"

#include <chrono>
#include <map>
#include <utility>

#include "store/history.hpp"

namespace parimonde::desktop::hosting {

namespace {

std::uint64_t epoch_milliseconds(network::host::WallTime at) {
  const auto since = at.time_since_epoch();
  // A time before the epoch becomes 0, since a count of -1 cast to unsigned would read as
  // 18446744073709551615.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void write(support::json::Writer& w, const AtTheDesk& judge) {
  w.begin_object();
  w.key("decision").string(judge.decision);
  w.key("layer").string(judge.layer);
  w.key("id").string(judge.id);
  w.key("identity").string(judge.identity);
  w.key("kind");
  support::json::write_token(w, judge.kind);
  w.key("holding").number(judge.holding);
  w.key("answered").number(judge.answered);
  w.end_object();
}

// The judges at every desk, in (decision, layer) then judge id order, with the verdicts
// stored under their seat names. Events of the owner carry no attribution and count for
// nobody; a decision whose events cannot be read counts none.
Result<std::vector<AtTheDesk>> at_the_desks(Hosted& hosted, GuardedStore& guarded) {
  std::vector<AtTheDesk> out;
  // The store is locked before the desks, and both are kept to the end so that the tally and the
  // rows belong to one moment.
  auto store = TRY(guarded.lock());
  auto desks = TRY(hosted.desks.lock());
  // Keyed by decision and seat name, not by layer: a judge at two desks of one decision shows the
  // same `answered` in both rows, while `holding` is counted desk by desk.
  std::map<std::pair<std::string, std::string>, std::uint64_t, std::less<>> tally;
  store::History history(*store);
  // Only offered decisions are tallied; a desk whose decision is not among them would show 0
  // answered.
  for (const auto& [decision, name] : desks->offered) {
    auto events = history.load_events(decision);
    if (!events) continue;
    for (auto& event : *events)
      if (event.attribution) ++tally[{decision, std::move(event.attribution->judge)}];
  }
  for (const auto& [key, desk] : desks->desks) {
    const auto& [decision, layer] = key;
    for (const auto& [id, judge] : desk.judges) {
      AtTheDesk row{decision, layer, id, judge.identity, judge.kind, 0, 0};
      for (const auto& [lease_id, lease] : desk.leases)
        if (lease.first.judge == id) ++row.holding;
      // Looked up by seat name rather than judge id, because events are attributed to the name.
      if (const auto it = tally.find(std::pair{decision, judge.identity}); it != tally.end())
        row.answered = it->second;
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace

void write(support::json::Writer& w, const HostingStatus& status) {
  w.begin_object();
  w.key("code").optional(status.code);
  w.key("expires").optional(status.expires);
  w.key("port");
  if (status.port)
    w.number(static_cast<std::uint64_t>(*status.port));
  else
    w.null();
  w.key("address").optional(status.address);
  w.key("advertised").boolean(status.advertised);
  w.key("handle").optional(status.handle);
  w.key("offers").begin_array();
  for (const auto& offer : status.offers) network::write(w, offer);
  w.end_array();
  w.key("judges").begin_array();
  for (const auto& judge : status.judges) write(w, judge);
  w.end_array();
  w.key("requests").begin_array();
  for (const auto& request : status.requests) network::host::write(w, request);
  w.end_array();
  w.end_object();
}

std::string status_text(const HostingStatus& status) {
  support::json::Writer w;
  write(w, status);
  return w.take();
}

Result<HostingStatus> status(const std::optional<Running>& running, GuardedStore& store) {
  HostingStatus out;
  if (!running) return out;
  network::host::Served& served = *running->host.served;
  // One copy supplies both the code and its expiry, so the two belong together even if the code is
  // replaced meanwhile.
  const network::host::Codeword code = TRY(served.codeword());
  out.code = code.code;
  out.expires = epoch_milliseconds(code.expires);
  out.port = running->host.address.port();
  out.address = local_address();
  out.advertised = running->advertised;
  out.handle = running->handle;
  out.offers = running->hosted->offered();
  out.judges = TRY(at_the_desks(*running->hosted, store));
  out.requests = TRY(served.pending());
  return out;
}

}  // namespace parimonde::desktop::hosting

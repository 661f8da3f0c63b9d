/*
 * Ages, queries and edits the in-memory tables of pairing and admission. An exchange that waits
 * for confirmation shows up in pending(); seated() then reports rival seatings and earlier
 * admissions, seat_as() picks a name that seat() records, and admit() files the token that
 * session() later looks up. Expiry happens only inside sweep(), so the other look-ups can still
 * see entries whose time is up unless the caller sweeps first.
 */
#include "network/host/admissions.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "network/host/same.hpp"
#include "support/case_mapping.hpp"
#include "support/json_write.hpp"
#include "support/white_space.hpp"

namespace parimonde::network::host {

namespace {

// Part seconds are cut off before the comparison: with a limit of 120, an age of 119.9 s counts as
// 119 and stays, and 120.0 s runs out. The first test keeps an entry stamped after `now` was read.
bool run_out(Instant start, std::chrono::seconds limit, Instant now) {
  if (now < start) return false;
  return std::chrono::duration_cast<std::chrono::seconds>(now - start) >= limit;
}

// A seat name as names are told apart: trimmed of white space, in Unicode lower case.
std::string folded(std::string_view name) { return support::lower(support::trim_white(name)); }

}  // namespace

void write(support::json::Writer& w, const Pending& pending) {
  w.begin_object();
  w.key("request").string(pending.request);
  w.key("decision").string(pending.decision);
  w.key("judge");
  comparators::write(w, pending.judge);
  w.key("digits").string(pending.digits);
  w.key("waiting").number(pending.waiting);
  w.end_object();
}

void Admissions::sweep() {
  const Instant now = monotonic_();
  std::erase_if(exchanges, [&](const auto& entry) {
    const Exchange& e = entry.second;
    // Waiting and Seating are timed from their own start, not from `touched`, so a judge that
    // keeps polling cannot prolong them.
    if (const auto* waiting = std::get_if<Asked::Waiting>(&e.asked.state))
      return run_out(waiting->since, kWaitingLife, now);
    if (const auto* seating = std::get_if<Asked::Seating>(&e.asked.state))
      return run_out(seating->since, kWaitingLife, now);
    return run_out(e.touched, kLife, now);
  });
  std::erase_if(peer_exchanges,
                [&](const auto& entry) { return run_out(entry.second.since, kLife, now); });
}

void Admissions::spend(std::string_view exchange) {
  const auto it = exchanges.find(exchange);
  // An exchange that already carries a request, an admission or a refusal must survive, or the
  // judge's next "await" would find nothing.
  if (it != exchanges.end() && std::holds_alternative<Asked::Open>(it->second.asked.state))
    exchanges.erase(it);
}

std::vector<Pending> Admissions::pending() {
  sweep();
  const Instant now = monotonic_();
  std::vector<std::pair<Instant, Pending>> found;
  for (const auto& [id, e] : exchanges) {
    const auto* waiting = std::get_if<Asked::Waiting>(&e.asked.state);
    if (!waiting) continue;
    // A start later than now gives 0; a negative count cast to unsigned would become a huge wait.
    const std::uint64_t seconds =
        now < waiting->since
            ? 0
            : static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::seconds>(now - waiting->since).count());
    found.emplace_back(waiting->since,
                       Pending{id, e.decision, waiting->judge, waiting->digits, seconds});
  }
  // The map yields ids in order, and the stable sort keeps that order among equal times.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Pending> out;
  out.reserve(found.size());
  for (auto& [since, p] : found) out.push_back(std::move(p));
  return out;
}

Seated Admissions::seated(std::string_view judge, std::string_view decision,
                          std::string_view exchange) const {
  Seated out;
  for (const auto& [id, e] : exchanges) {
    // The asking exchange is skipped, since its own seating would otherwise count as a rival.
    if (id == exchange || e.decision != decision) continue;
    if (const auto* seating = std::get_if<Asked::Seating>(&e.asked.state);
        seating && seating->judge == judge)
      out.taken = true;
  }
  for (const auto& [token, a] : admitted)
    if (a.judge == judge && a.decision == decision) out.tokens.push_back(token);
  return out;
}

std::string Admissions::seat_as(std::string_view decision, std::string_view judge,
                                std::string_view identity,
                                std::span<const std::string> proved) const {
  const auto at = seats.find(decision);
  const std::string* kept = nullptr;
  if (at != seats.end())
    if (const auto it = at->second.find(judge); it != at->second.end()) kept = &it->second;
  // The names of this judge's admissions that the request did not prove are, to it,
  // another judge's.
  std::vector<std::string_view> held;
  // Set by any admission of this judge here, proved or not; it decides below whether the kept name
  // may be handed out without proof.
  bool earlier = false;
  for (const auto& [token, a] : admitted) {
    if (a.judge != judge || a.decision != decision) continue;
    earlier = true;
    if (std::find(proved.begin(), proved.end(), token) != proved.end()) {
      if (!a.seat.empty()) return a.seat;
      // A proved admission with no seat name of its own falls back to the kept one.
      if (kept) return *kept;
    }
    if (!a.seat.empty()) held.push_back(a.seat);
  }
  // Suppose the judge is kept as "Ann", still holds an admission as "Ann", and asks again as "ann
  // " without proof. The kept name joins `held`, the trimmed "ann" matches it in lower case, and
  // the answer is "ann (2)".
  if (kept) {
    if (!earlier) return *kept;
    held.push_back(*kept);
  }
  const std::string name(support::trim_white(identity));
  const auto taken = [&](const std::string& candidate) {
    const std::string wanted = folded(candidate);
    for (std::string_view seat : held)
      if (folded(seat) == wanted) return true;
    if (at != seats.end())
      for (const auto& [id, seat] : at->second)
        if (id != judge && folded(seat) == wanted) return true;
    return false;
  };
  if (!taken(name)) return name;
  // Ends because the names in use are finite and every n gives a different candidate.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} ({})", name, n);
    if (!taken(candidate)) return candidate;
  }
}

void Admissions::seat(std::string_view decision, std::string_view judge, std::string_view name) {
  auto at = seats.find(decision);
  if (at == seats.end()) at = seats.emplace(std::string(decision), decltype(at->second){}).first;
  // The first name recorded stays, so a later "(2)" for the same judge does not overwrite it.
  if (!at->second.contains(judge)) at->second.emplace(std::string(judge), std::string(name));
}

std::optional<Admitted> Admissions::session(std::string_view token) const {
  const Admitted* found = nullptr;
  for (const auto& [key, a] : admitted)
    if (same(token, key)) found = &a;  // every entry visited, a match or not
  if (!found) return std::nullopt;
  return *found;
}

std::vector<std::pair<std::string, Admitted>> Admissions::drop_earlier(std::string_view judge,
                                                                       std::string_view decision) {
  std::vector<std::pair<std::string, Admitted>> dropped;
  for (auto it = admitted.begin(); it != admitted.end();) {
    if (it->second.judge == judge && it->second.decision == decision) {
      // The iterator moves on before the node is taken out, as extraction invalidates it. A node
      // also lets the key be moved, which a map's const key would not.
      auto node = admitted.extract(it++);
      dropped.emplace_back(std::move(node.key()), std::move(node.mapped()));
    } else {
      ++it;
    }
  }
  return dropped;
}

void Admissions::admit(std::string token, Admitted a) {
  admitted.insert_or_assign(std::move(token), std::move(a));
}

std::optional<std::string_view> admitted_to(const comparators::serve::Ask& ask,
                                            std::string_view judge, std::string_view decision) {
  using comparators::serve::Ask;
  // The judge is checked before the decision, so an ask wrong in both is refused for the name.
  if (const auto* next = std::get_if<Ask::Next>(&ask.kind); next && !same(next->judge, judge))
    return kAnotherJudgesName;
  return std::visit(
      [&](const auto& kind) -> std::optional<std::string_view> {
        // Chosen at compile time for each kind of ask: one that has a `decision` member is
        // compared, and a kind without it passes.
        if constexpr (requires { kind.decision; }) {
          if (!same(kind.decision, decision)) return kAnotherDecision;
        }
        return std::nullopt;  // evidence, blob, pieces and piece name a lease instead
      },
      ask.kind);
}

}  // namespace parimonde::network::host

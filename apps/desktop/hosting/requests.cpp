/*
 * Settles join requests that wait for the host's user. The long path is `confirm`, which takes the
 * admissions lock in separate holds and lets go of it before calling into `Hosted`. Since a
 * request can be swept or settled between holds, each hold finds the exchange afresh and checks
 * its state before acting on it. The state goes from Waiting to Seating, then to Ready or Refused,
 * and the `Seating` guard covers the early exits in between.
 */
#include "apps/desktop/hosting/requests.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "apps/desktop/hosting/reading.hpp"
#include "apps/desktop/hosting/seats.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::hosting {

namespace {

using network::host::Admissions;
using network::host::Asked;
using network::host::Exchange;
using network::host::Instant;
using network::host::Served;

// The pointer leads into the map, so it is good only while the caller keeps its hold of the
// admissions.
Exchange* find(Admissions& admissions, std::string_view request) {
  const auto it = admissions.exchanges.find(request);
  return it == admissions.exchanges.end() ? nullptr : &it->second;
}

// Whole seconds since `then` reach `limit`.
bool silent_for(Instant then, Instant now, std::chrono::seconds limit) {
  // The cast drops the fraction: 59.9 seconds count as 59, which does not reach a limit of 60.
  return std::chrono::duration_cast<std::chrono::seconds>(network::host::age(then, now)) >= limit;
}

// What a confirmation settles the exchange with: a refusal's sentence, or the "joined"
// reply.
struct Outcome {
  std::variant<std::string, Reply> settled;
};

// From the moment an exchange is marked Seating until it is settled: if the confirmation
// ends on the way, the waiting judge is told no rather than left to the sweep.
class Seating {
 public:
  Seating(Served& served, std::string request) : served_(served), request_(std::move(request)) {}
  Seating(const Seating&) = delete;
  Seating& operator=(const Seating&) = delete;
  // Takes the admissions lock itself, so it must run after the holder's own lock is gone; in
  // `confirm` the locks live in inner scopes and are released first. The state is checked again so
  // that an exchange settled elsewhere is not overwritten.
  ~Seating() {
    if (settled_) return;
    auto admissions = served_.admissions.lock();
    if (!admissions) return;
    if (Exchange* e = find(**admissions, request_);
        e && std::holds_alternative<Asked::Seating>(e->asked.state))
      e->asked.state = Asked::Refused{std::string(kNotConfirmed)};
  }
  void settled() { settled_ = true; }

 private:
  Served& served_;
  std::string request_;
  bool settled_ = false;
};

// Whether the judge holds a pair of the decision now.
Locked<bool> in_the_middle(Hosted& hosted, std::string_view decision, std::string_view judge) {
  // Both fields must match: a pair the judge holds at another decision does not lengthen the
  // silence asked of it here.
  auto desks = TRY(hosted.desks.lock());
  return std::any_of(desks->handed.begin(), desks->handed.end(), [&](const auto& entry) {
    return entry.second.decision == decision && entry.second.lease.judge == judge;
  });
}

}  // namespace

Result<void> confirm(Running& running, const AppState& app, std::string_view request) {
  Served& served = *running.host.served;
  Hosted& hosted = *running.hosted;

  std::string decision;
  std::string judge_id;
  {
    // This first hold only copies out what the desks must be asked about, so that the desks lock
    // is not taken inside the admissions lock.
    auto admissions = TRY(served.admissions.lock());
    admissions->sweep();
    const Exchange* e = find(*admissions, request);
    const auto* waiting = e ? std::get_if<Asked::Waiting>(&e->asked.state) : nullptr;
    if (!waiting) return {};
    decision = e->decision;
    judge_id = waiting->judge.id;
  }
  const std::chrono::seconds hold =
      TRY(in_the_middle(hosted, decision, judge_id)) ? kHeardWithinHolding : kHeardWithin;

  // Weighed against the judge's earlier admissions, then seated, under one hold.
  comparators::Judge judge;
  std::optional<comparators::serve::Instance> instance;
  bool conflict = false;
  {
    auto admissions = TRY(served.admissions.lock());
    admissions->sweep();
    Exchange* e = find(*admissions, request);
    const auto* waiting = e ? std::get_if<Asked::Waiting>(&e->asked.state) : nullptr;
    // The lock was let go since the first look, so the request must still be waiting, for the same
    // decision and judge; otherwise the hold chosen above would not apply to it.
    if (!waiting || e->decision != decision || waiting->judge.id != judge_id) return {};
    const Instant now = admissions->now();
    const network::host::Seated seated = admissions->seated(judge_id, decision, request);
    conflict = seated.taken;
    std::vector<std::string> proved;
    // Proof is weighed before silence, so a judge that proves its seat gets in even if its earlier
    // admission was heard a moment ago. Without proof, an admission last heard 70 seconds ago
    // passes the 60-second hold but conflicts under the 960-second one. One conflicting admission
    // is enough to refuse.
    for (const std::string& token : seated.tokens) {
      const network::host::Admitted& earlier = admissions->admitted.at(token);
      if (waiting->previous && e->answered.channel.replaces(earlier.channel, *waiting->previous))
        proved.push_back(token);
      else if (!silent_for(earlier.heard, now, hold))
        conflict = true;
    }
    if (conflict) {
      e->asked.state = Asked::Refused{std::string(kAlreadyJoined)};
    } else {
      // Copied out before the state changes: `waiting` points into the variant, and assigning
      // Seating below destroys what it points at.
      judge = waiting->judge;
      instance = waiting->instance;
      judge.identity = admissions->seat_as(decision, judge_id, judge.identity, proved);
      admissions->seat(decision, judge_id, judge.identity);
      e->asked.state = Asked::Seating{judge_id, now};
    }
  }
  // Called once the hold above has ended, because `keep_seats` locks the admissions itself.
  if (conflict) return keep_seats(app, served);
  Seating guard(served, std::string(request));

  // Starts as a refusal, which stands if the decision has no question to answer with.
  Outcome outcome{std::string(kNotOffering)};
  if (const auto question = hosted.question(decision)) {
    Reply joined = hosted.answer(
        Ask{Ask::Join{decision, judge, "", instance}},
        network::host::Asker{judge_id, decision});
    if (const auto* no = std::get_if<Reply::Refused>(&joined.kind)) {
      outcome.settled = no->because;
    } else {
      // If no token can be drawn, the error returns from here and the guard refuses the waiting
      // judge.
      std::string token = TRY(support::uuid_v4());
      outcome.settled = Reply{Reply::Joined{std::move(token), judge.senses, question->criterion,
                                            question->version}};
    }
  }

  // Earlier admissions of the judge there end, and so do the pairs they hold, before the new
  // one can ask for any.
  std::vector<std::pair<std::string, network::host::Admitted>> dropped;
  const auto* accepted = std::get_if<Reply>(&outcome.settled);
  network::pairing::PeerSecret secret;
  {
    auto admissions = TRY(served.admissions.lock());
    Exchange* e = find(*admissions, request);
    if (!e || !std::holds_alternative<Asked::Seating>(e->asked.state)) return {};
    e->touched = admissions->now();
    {
      // Locked inside the admissions hold. A decision's secret is minted the first time it is
      // needed and reused for later judges, so judges of one decision receive the same one.
      auto secrets = TRY(served.peer_secrets.lock());
      auto it = secrets->find(decision);
      if (it == secrets->end()) it = secrets->emplace(decision, TRY(network::pairing::PeerSecret::mint())).first;
      secret = it->second;
    }
    if (!accepted) {
      e->asked.state = Asked::Refused{std::get<std::string>(outcome.settled)};
      guard.settled();
    } else {
      dropped = admissions->drop_earlier(judge_id, decision);
    }
  }
  if (accepted) {
    // Runs between two holds of the admissions, while the exchange is still Seating; the state is
    // therefore checked once more below before anything is admitted.
    if (!dropped.empty()) TRY(hosted.release_leases(judge_id, decision));
    auto admissions = TRY(served.admissions.lock());
    Exchange* e = find(*admissions, request);
    if (!e || !std::holds_alternative<Asked::Seating>(e->asked.state)) return {};
    const auto& joined = std::get<Reply::Joined>(accepted->kind);
    // Admitting the token and marking the exchange Ready share one hold, so nobody can see the
    // reply before its token is admitted.
    admissions->admit(joined.token,
                      network::host::Admitted{judge_id, decision, admissions->now(),
                                              e->answered.channel, e->source, judge.identity});
    e->asked.state = Asked::Ready{*accepted, secret};
    guard.settled();
  }
  // Reached after a refusal by the desk as well as after an admission.
  return keep_seats(app, served);
}

// A request already marked Seating is left alone, so a refusal cannot cut into a confirmation
// under way.
Result<void> refuse(Running& running, std::string_view request) {
  auto admissions = TRY(running.host.served->admissions.lock());
  admissions->sweep();
  if (Exchange* e = find(*admissions, request);
      e && std::holds_alternative<Asked::Waiting>(e->asked.state))
    e->asked.state = Asked::Refused{std::string(kNotConfirmed)};
  return {};
}

Result<void> new_code(Running& running) {
  TRY(running.host.served->replace_code());
  return {};
}

}  // namespace parimonde::desktop::hosting

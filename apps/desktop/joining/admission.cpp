/*
 * Takes a person from looking at a host's offers to holding a working connection. The list call
 * leaves the joining state as it was; join_host stores its attempt in `asking`, and admitted_yet
 * picks it up from there. On admission the poll keeps the seat, clears `asking` and stores the
 * connection. Locks are dropped before the host is asked, so the poll checks the state again
 * afterwards.
 */
#include "apps/desktop/joining/admission.hpp"

#include <algorithm>

#include "apps/desktop/joining/attempt.hpp"
#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/gathering/on_network.hpp"
#include "apps/desktop/joining/release.hpp"
#include "network/join/checks.hpp"
#include "network/join/knock.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::desktop::joining {

namespace join = network::join;
using network::NetworkError;
using network::pairing::Step;
using network::pairing::Stepped;

Result<std::vector<network::Offer>> offered_at(Joining& joining, const OwnHost& own,
                                               const network::Where& at, std::string_view code) {
  if (own && own(at)) return std::unexpected(JoiningError::said(std::string(kOwnHost)));
  const join::ClientPair client = TRY(client_of(joining));
  const std::string base = at.url();
  const join::Knocked knocked = TRY(on_network(join::knock(client, base, code)));
  const auto& channel = knocked.keys.channel;
  // The question and its answer are both sealed under the channel of this knock, so one `knocked`
  // has to serve the exchange id, the sealing and the opening.
  const auto enquiry = TRY(channel.seal(network::pairing::Enquiry::kText));
  const Step asking{Step::WhatIsOffered{knocked.exchange, enquiry}};
  const Stepped answer = TRY(on_network(join::step(client, base, asking)));
  if (const auto* offered = std::get_if<Stepped::Offered>(&answer.kind)) {
    auto offers = network::read_offers(TRY(channel.open(offered->sealed)));
    if (!offers) return std::unexpected(NetworkError(offers.error()));
    return std::move(*offers);
  }
  if (const auto* refused = std::get_if<Stepped::Refused>(&answer.kind))
    return std::unexpected(join::unproven(refused->because));
  return std::unexpected(
      NetworkError::unexpected("expected what is on offer, got " + answer.debug()));
}

void write(support::json::Writer& w, const Confirming& confirming) {
  w.begin_object().key("digits").string(confirming.digits);
  w.key("decision").string(confirming.decision).key("at");
  network::write(w, confirming.at);
  w.end_object();
}

Result<Confirming> join_host(Joining& joining, gathering::Gathered& gathered, const Named& named,
                             const OwnHost& own, const network::Where& at,
                             const std::string& decision, std::vector<comparators::Sense> senses,
                             std::string_view code) {
  if (own && own(at)) return std::unexpected(JoiningError::said(std::string(kOwnHost)));
  const Instance me = named.instance();
  if (me.name.empty()) return std::unexpected(JoiningError::said(std::string(kNeedsName)));
  const comparators::Judge judge{me.id, me.name, comparators::JudgeKind::Person, std::move(senses),
                                 1};
  // Comes after the two refusals above, so a wrong address or a missing name costs the window
  // nothing it holds. A failure from here on does not bring the earlier state back.
  TRY(release(joining, gathered));

  const std::string base = at.url();
  std::optional<Seat> seat;
  {
    // Copied out so that the lock ends before the knock. Without a seat for this address the
    // request carries no return proof.
    auto seats = TRY(joining.seats.lock());
    if (const Seat* kept = seats->find(base)) seat = *kept;
  }
  join::ClientPair client = TRY(client_of(joining));
  join::Knocked knocked = TRY(on_network(join::knock(client, base, code)));
  auto attempt = std::make_shared<Attempt>(at, std::move(client), std::move(knocked), seat);
  TRY(attempt->offer(decision, judge, me));
  const std::optional<std::string> digits = attempt->digits();
  if (!digits) return std::unexpected(JoiningError::said(std::string(kNoDigits)));
  {
    // Stored only after the offer succeeded and gave digits, so a failed offer is not left for a
    // poll to find.
    auto asking = TRY(joining.asking.lock());
    *asking = Asking{attempt, decision};
  }
  return Confirming{*digits, decision, at};
}

void write(support::json::Writer& w, const Admitted& admitted) {
  w.begin_object().key("state");
  switch (admitted.state) {
    case Admitted::State::Waiting:
      w.string("waiting");
      break;
    case Admitted::State::GivenUp:
      w.string("given_up");
      break;
    case Admitted::State::In: {
      // Relies on `joined` being filled for this state, as admitted_yet does.
      const Joined& j = *admitted.joined;
      w.string("in").key("joined").begin_object().key("decision").string(j.decision).key("at");
      network::write(w, j.at);
      w.key("criterion").string(j.criterion).key("criterion_version").number(j.criterion_version);
      w.key("withheld");
      comparators::write(w, j.withheld);
      w.end_object();
      break;
    }
  }
  w.end_object();
}

Result<Admitted> admitted_yet(Joining& joining, gathering::Gathered& gathered) {
  std::shared_ptr<Attempt> attempt;
  std::string decision;
  {
    auto asking = TRY(joining.asking.lock());
    if (!*asking) return std::unexpected(JoiningError::said(std::string(kNothingWaiting)));
    // The shared pointer keeps the attempt alive during the poll even if `asking` is cleared
    // meanwhile.
    attempt = (*asking)->pairing;
    decision = (*asking)->decision;
  }
  Result<Outcome> outcome = attempt->asked();
  std::shared_ptr<Connection> admitted;
  if (outcome)
    if (auto* in = std::get_if<std::shared_ptr<Connection>>(&*outcome)) admitted = *in;
  if (admitted) {
    // Kept before anything else: the host seats this judge whether or not this window
    // still waits for it.
    auto seats = TRY(joining.seats.lock());
    seats->keep(attempt->base(), admitted->channel().seat());
  }
  {
    auto asking = TRY(joining.asking.lock());
    // Tested before the outcome, so a failed poll of an abandoned attempt answers given_up instead
    // of an error. Comparing pointers keeps an old poll from clearing a newer attempt.
    if (!*asking || (*asking)->pairing != attempt) return Admitted{Admitted::State::GivenUp, {}};
    if (outcome && !admitted) return Admitted{Admitted::State::Waiting, {}};
    // Reached on admission and on failure alike: a failed poll ends the attempt, and a new request
    // is needed before polling again.
    asking->reset();
  }
  if (!outcome) return std::unexpected(std::move(outcome.error()));

  const Admission& admission = admitted->admission();
  if (admission.peer_secret) gathering::remember_joined(gathered, decision, *admission.peer_secret);
  gathering::joined_over(gathered, decision, admitted);
  Joined joined{decision, attempt->at(), admission.criterion, admission.criterion_version, {}};
  // With {a, b, c} offered and {a, c} granted, `withheld` becomes {b}. This runs while `admitted`
  // still holds the connection that `admission` refers into.
  for (const comparators::Sense sense : admission.judge.senses)
    if (std::find(admission.granted.begin(), admission.granted.end(), sense) ==
        admission.granted.end())
      joined.withheld.push_back(sense);
  *TRY(joining.connection.lock()) = std::move(admitted);
  return Admitted{Admitted::State::In, std::move(joined)};
}

}  // namespace parimonde::desktop::joining

/*
 * Connects the page's joining group to the functions in joining::. A row fetches the state it
 * needs from the Call, passes a failure straight out through TRY and writes the result as JSON.
 * Nothing is kept here between calls: what one row leaves for the next lives in the Joining and
 * Gathered objects, which the call hands out. The rows therefore build on each other, from
 * join_host through admitted_yet to next_comparison and submit_judgement, with leave at the end.
 */
#include "apps/desktop/commands/joining.hpp"

#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/hosting/hosting.hpp"
#include "apps/desktop/joining/admission.hpp"
#include "apps/desktop/joining/next.hpp"
#include "apps/desktop/joining/open.hpp"
#include "apps/desktop/joining/release.hpp"
#include "apps/desktop/joining/submit.hpp"
#include "support/json_tokens.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

// command<> wants an argument type even for a row that reads nothing; such a row pairs this with
// an empty field list.
struct NoArgs {};

struct AtHost {
  network::Where at;
  std::string code;
};

// Holds the arguments of join_host and shares its name with joining::Joining, the state the rows
// fetch from the call. That is why the state's type is written with its namespace throughout.
struct Joining {
  network::Where at;
  std::string decision;
  std::vector<comparators::Sense> senses;
  std::string code;
};

struct Material {
  std::string key;
  std::string called;
};

// The Skip default merely gives verdict a defined value before parsing: the row marks the field
// Required, so a judgement is not meant to rest on it. An absent because stays apart from an empty
// one.
struct Answer {
  std::string lease;
  comparators::Verdict verdict = comparators::Verdict::Skip;
  std::optional<std::string> because;
};

// No list and an empty list answer differently: without a value the page gets listening false and
// hosts [], with an empty vector listening true and hosts []. The hosts key is written in both
// cases, so a reader need not test for it.
Json found_json(const std::optional<std::vector<network::pairing::Discovered>>& hosts) {
  support::json::Writer w;
  w.begin_object().key("listening").boolean(hosts.has_value()).key("hosts").begin_array();
  if (hosts)
    for (const auto& host : *hosts) network::pairing::write(w, host);
  w.end_array().end_object();
  return Json{w.take()};
}

// Serves each result type that has a joining::write overload. The call is qualified, so
// argument-dependent lookup plays no part: the overload for a new type must be declared before
// this template, in one of the headers included above.
template <class T>
Json json_of(const T& value) {
  support::json::Writer w;
  joining::write(w, value);
  return Json{w.take()};
}

// Whether an address is this installation's own running host.
Result<joining::OwnHost> own_host_of(Call& call) {
  // The lambda keeps a bare AppState pointer, so it may be used only while that state lives. It
  // asks is_own_host afresh for each address it is given, so the answer follows the host as it is
  // then, not as it was when the lambda was made.
  const AppState* app = TRY(call.app());
  return [app](const network::Where& at) { return hosting::is_own_host(*app, at); };
}

}  // namespace

// discover_hosts is the one Sync row, as it answers what has been heard so far; the other rows are
// Async.
void add_joining_commands(Table& table, Launcher launch) {
  table.add(grouped("joining", "discoverHosts",
                    command<NoArgs>("discover_hosts", Runs::Sync, {}, shape::named("Found"),
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      desktop::Presence* presence = TRY(call.presence());
                                      // There is no TRY around found(): discovery that is not
                                      // working comes back as an optional without a value, which
                                      // found_json turns into listening false, an ordinary answer.
                                      return found_json(presence->found());
                                    })));
  table.add(grouped(
      "joining", "offeredAt",
      command<AtHost>(
          "offered_at", Runs::Async,
          {{"at", Required, &AtHost::at, network::read_where, shape::named("Where")},
           {"code", Required, &AtHost::code}},
          shape::list(shape::named("Offer")), [](Call& call, const AtHost& args) -> Result<Json> {
            joining::Joining* joining = TRY(call.joining());
            const auto offers =
                TRY(joining::offered_at(*joining, TRY(own_host_of(call)), args.at, args.code));
            support::json::Writer w;
            // The array is opened before the loop, so a host with no offers answers [] and not
            // null.
            w.begin_array();
            for (const auto& offer : offers) network::write(w, offer);
            w.end_array();
            return Json{w.take()};
          })));
  table.add(
      grouped("joining", "joinHost",
              command<Joining>(
                  "join_host", Runs::Async,
                  {{"at", Required, &Joining::at, network::read_where, shape::named("Where")},
                   {"decision", Required, &Joining::decision},
                   {"senses", Required, &Joining::senses, comparators::read_senses,
                    shape::list(shape::named("Sense"))},
                   {"code", Required, &Joining::code}},
                  shape::named("Confirming"), [](Call& call, const Joining& args) -> Result<Json> {
                    // Every state is fetched before join_host is entered, the own-host test
                    // included. If one cannot be had, the row leaves while the comparison held so
                    // far is still untouched.
                    joining::Joining* joining = TRY(call.joining());
                    gathering::Gathered* gathered = TRY(call.gathered());
                    Named* named = TRY(call.named());
                    return json_of(
                        TRY(joining::join_host(*joining, *gathered, *named, TRY(own_host_of(call)),
                                               args.at, args.decision, args.senses, args.code)));
                  })));
  table.add(grouped("joining", "admittedYet",
                    command<NoArgs>("admitted_yet", Runs::Async, {}, shape::named("Admitted"),
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      joining::Joining* joining = TRY(call.joining());
                                      gathering::Gathered* gathered = TRY(call.gathered());
                                      // Waiting and given up are values of the answer, not
                                      // failures, so they reach the page through json_of. Asking
                                      // again is left to the caller.
                                      return json_of(
                                          TRY(joining::admitted_yet(*joining, *gathered)));
                                    })));
  table.add(grouped("joining", "nextComparison",
                    command<NoArgs>("next_comparison", Runs::Async, {}, shape::named("Next"),
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      // The row takes no arguments because the pair in hand is
                                      // known to the joining state; the page does not name it.
                                      joining::Joining* joining = TRY(call.joining());
                                      gathering::Gathered* gathered = TRY(call.gathered());
                                      desktop::Presence* presence = TRY(call.presence());
                                      return json_of(TRY(joining::next_comparison(
                                          *joining, *gathered, *presence)));
                                    })));
  table.add(grouped(
      "joining", "submitJudgement",
      command<Answer>("submit_judgement", Runs::Async,
                      {{"lease", Required, &Answer::lease},
                       {"verdict", Required, &Answer::verdict,
                        support::json::read_token<comparators::Verdict>, shape::named("Verdict")},
                       {"because", Optional, &Answer::because}},
                      shape::named("Receipt"), [](Call& call, const Answer& args) -> Result<Json> {
                        joining::Joining* joining = TRY(call.joining());
                        // The lease goes along with the verdict so that the answer is tied to one
                        // handed-out pair. Of what comes back, only crosscheck is passed on to the
                        // page.
                        const joining::Recorded recorded = TRY(joining::submit_judgement(
                            *joining, args.lease, args.verdict, args.because));
                        support::json::Writer w;
                        w.begin_object().key("crosscheck").boolean(recorded.crosscheck).end_object();
                        return Json{w.take()};
                      })));
  table.add(grouped(
      "joining", "openJoinedMaterial",
      command<Material>("open_joined_material", Runs::Async,
                        {{"key", Required, &Material::key}, {"called", Required, &Material::called}},
                        shape::null(),
                        [launch](Call& call, const Material& args) -> Result<Json> {
                          // launch was captured by copy because the row stays in the table after
                          // add_joining_commands has returned; a captured reference to the
                          // parameter would dangle.
                          joining::Joining* joining = TRY(call.joining());
                          gathering::Gathered* gathered = TRY(call.gathered());
                          TRY(joining::open_joined_material(*joining, *gathered, launch, args.key,
                                                            args.called));
                          return null_answer();
                        })));
  table.add(grouped("joining", "leave",
                    command<NoArgs>("leave", Runs::Async, {}, shape::null(),
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      joining::Joining* joining = TRY(call.joining());
                                      gathering::Gathered* gathered = TRY(call.gathered());
                                      // The release needs both states, as the pair in hand and the
                                      // session's files are given up together.
                                      TRY(joining::release(*joining, *gathered));
                                      return null_answer();
                                    })));
}

}  // namespace parimonde::desktop::commands

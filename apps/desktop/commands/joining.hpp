// Judging a decision hosted on another machine, in the page's `joining` group:
//   "discover_hosts" (joining.discoverHosts, sync): the hosts heard on the local network so
//   far, as Found {"listening", "hosts"}; the first call starts browsing, which then runs
//   until the process ends. Never waits on the network and never fails: discovery that
//   cannot start, or cannot browse, answers listening false and is tried again next call.
//   "offered_at" (joining.offeredAt, async; at, code): the decisions a host offers to whoever
//   proves its pairing code, as a list of Offer; nothing is kept.
//   "join_host" (joining.joinHost, async; at, decision, senses, code): lets go of whatever
//   this window held, asks to join and answers Confirming {"digits", "decision", "at"} once
//   the host shows the six digits.
//   "admitted_yet" (joining.admittedYet, async): asks the host once whether the request was
//   confirmed: Admitted, {"state": "waiting"}, {"state": "given_up"} or {"state": "in",
//   "joined": Joined}.
//   "next_comparison" (joining.nextComparison, async): hands the pair in hand back and
//   answers the next one with each side's material, or the host's reason to wait (Next).
//   "submit_judgement" (joining.submitJudgement, async; lease, verdict, because): the
//   answer about the pair in hand, named by its lease; Receipt {"crosscheck"}.
//   "open_joined_material" (joining.openJoinedMaterial, async; key, called): places a checked
//   copy of that material in the session folder and hands it to the application registered
//   for it through `launch`; null, or the sentence saying why not (a kind that can run
//   programs is never handed over).
//   "leave" (joining.leave, async): ends this window's part in a hosted decision, handing
//   back the pair in hand and deleting the session folder; null, also with nothing joined
//   or a host that cannot be reached (answered once the handing back has failed).
// Every failure is one sentence; the judge client's begin "the host refused: ", "could not
// reach the host: " or "the host said something unexpected: ".
#pragma once

#include "apps/desktop/commands/opening.hpp"
#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_joining_commands(Table& table, Launcher launch = system_launcher());

}  // namespace parimonde::desktop::commands

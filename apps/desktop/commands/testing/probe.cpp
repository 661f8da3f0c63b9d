/*
 * Lets a test push events into the window, prepare the answers of its dialogs and commit commands
 * given as text. Each command parses its text before it acts, so a malformed one is refused with
 * nothing sent, queued or committed. Prepared answers wait in process-wide queues, one per
 * service: answer_next_dialog appends at the back and next_dialog_answer takes from the front,
 * both under the same mutex.
 */
#include "apps/desktop/commands/testing/probe.hpp"

#include <deque>
#include <map>
#include <mutex>

#include "apps/desktop/decisions/dispatch.hpp"
#include "command/command.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands::testing {

namespace {

struct Emit {
  std::string event;
  std::string payload;
};

struct Answer {
  std::string service;
  std::string answer;
};

struct Answers {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a string for the key.
  std::map<std::string, std::deque<std::string>, std::less<>> queued;
};

Answers& answers() {
  static Answers a;
  return a;
}

struct Commit {
  std::string decision;
  std::string command;
};

}  // namespace

void add_probe_commands(Table& table) {
  table.add(command<Emit>(
      "probe_emit", Runs::Async,
      {{"event", Required, &Emit::event}, {"payload", Required, &Emit::payload}}, shape::null(),
      [](Call& call, const Emit& args) -> Result<Json> {
        const support::json::Document parsed = TRY(support::json::parse(args.payload));
        // Written anew from the parsed document, so the event carries the writer's output and not
        // the caller's own text.
        call.events().emit(args.event, support::json::write(parsed.root()));
        return null_answer();
      }));
  table.add(command<Answer>(
      "answer_next_dialog", Runs::Sync,
      {{"service", Required, &Answer::service}, {"answer", Required, &Answer::answer}},
      shape::null(), [](Call&, const Answer& args) -> Result<Json> {
        const support::json::Document parsed = TRY(support::json::parse(args.answer));
        std::lock_guard lock(answers().mutex);
        answers().queued[args.service].push_back(support::json::write(parsed.root()));
        return null_answer();
      }));
  table.add(command<Commit>(
      "probe_commit", Runs::Sync,
      {{"decision", Required, &Commit::decision}, {"command", Required, &Commit::command}},
      shape::null(), [](Call& call, const Commit& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        namespace log = ::parimonde::command;
        log::Command logged = TRY(log::Command::from_json(args.command));
        TRY(decisions::dispatch(*app->store, args.decision, std::move(logged)));
        return null_answer();
      }));
}

std::optional<std::string> next_dialog_answer(std::string_view service) {
  std::lock_guard lock(answers().mutex);
  const auto it = answers().queued.find(service);
  // An emptied queue stays in the map, so a service that is found may still have nothing to give.
  if (it == answers().queued.end() || it->second.empty()) return std::nullopt;
  std::string out = std::move(it->second.front());
  it->second.pop_front();
  return out;
}

}  // namespace parimonde::desktop::commands::testing

/*
 * Offers the update check to the page as commands, and runs one check at launch that reports
 * through an event. Both ways work on the same `Updates` object and send its standing. The two
 * commands that may take long run as `Runs::Async`, while reading the standing and opening the
 * page run as `Runs::Sync`.
 */
#include "apps/desktop/commands/updates.hpp"

#include <thread>
#include <utility>

#include <fmt/core.h>

#include "apps/desktop/updating/updates.hpp"

namespace parimonde::desktop::commands {
namespace {

constexpr std::string_view kUpdateEvent = "update";

struct NoArgs {};
struct Switch {
  bool on = true;
};

// A check that cannot run to its end still answers a standing: not checking, and why.
template <class Check>
Result<Json> checked(Check check) {
  // Handles exceptions only: an error returned by `check`, such as a setting that could not be
  // saved, passes through as the command's error.
  try {
    return check();
  } catch (...) {
    return Json{updating::not_started_standing()};
  }
}

}  // namespace

void add_update_commands(Table& table, UriOpener open) {
  table.event(std::string(kUpdateEvent), shape::named("Update"));
  table.add(command<NoArgs>("update_state", Runs::Sync, {}, shape::named("Update"),
                            [](Call& call, const NoArgs&) -> Result<Json> {
                              return Json{TRY(call.updates())->standing()};
                            }));
  table.add(command<Switch>("set_update_check", Runs::Async, {{"on", Required, &Switch::on}},
                            shape::named("Update"),
                            [](Call& call, const Switch& args) -> Result<Json> {
                              updating::Updates* updates = TRY(call.updates());
                              // The lambda may capture by reference because `checked` runs it
                              // before returning.
                              return checked([&]() -> Result<Json> {
                                if (auto saved = updates->set_check(args.on); !saved)
                                  return std::unexpected(Error(saved.error()));
                                return Json{updates->standing()};
                              });
                            }));
  table.add(command<NoArgs>("recheck_updates", Runs::Async, {}, shape::named("Update"),
                            [](Call& call, const NoArgs&) -> Result<Json> {
                              updating::Updates* updates = TRY(call.updates());
                              return checked([&]() -> Result<Json> {
                                // The check comes first so that the standing answered below is the
                                // one it left behind.
                                updates->look();
                                return Json{updates->standing()};
                              });
                            }));
  table.add(command<NoArgs>(
      "open_download_page", Runs::Sync, {}, shape::null(),
      [open](Call& call, const NoArgs&) -> Result<Json> {
        // Without a link the command ends with that error and the opener is not called.
        auto link = TRY(call.updates())->download_link();
        if (!link) return std::unexpected(Error(link.error()));
        if (auto opened = open(*link); !opened)
          return std::unexpected(Error(fmt::format(
              "The download page could not be opened in your browser: {}", opened.error())));
        return null_answer();
      }));
}

void update_at_launch(std::shared_ptr<updating::Updates> updates, Events& events) {
  if (!updates) return;
  // The thread holds its own share of `updates`, so the object lives until the check ends even if
  // the caller lets go of it. `events` is only borrowed.
  std::thread([updates = std::move(updates), &events] {
    // An exception that left a thread's function would end the whole process through
    // `std::terminate`.
    try {
      updates->look();
      events.emit(kUpdateEvent, updates->standing());  // a failure to send is not the check's
    } catch (...) {
      // A check that failed inside sends nothing.
    }
  }).detach();
}

}  // namespace parimonde::desktop::commands

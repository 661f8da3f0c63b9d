/*
 * Registers three argument-free commands whose bodies ignore their Call and so touch no managed
 * state. Each answers with JSON text or a failure, so a value must already be in JSON form when it
 * is put into Json. The opener is the one dependency handed in from outside.
 */
#include "apps/desktop/commands/about.hpp"

#include <string>
#include <utility>

#include <fmt/core.h>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/notices/notices.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

struct NoArgs {};

}  // namespace

void add_about_commands(Table& table, UriOpener open) {
  table.add(command<NoArgs>("app_version", Runs::Sync, {}, shape::text(),
                            [](Call&, const NoArgs&) -> Result<Json> {
                              std::string out;
                              // Json carries finished JSON text, so the bare version has to be
                              // written as a JSON string first.
                              support::json::append_string(out, config::kVersion);
                              return Json{std::move(out)};
                            }));
  // The body captures the opener by copy, because the table keeps the body after this function's
  // parameter is gone.
  table.add(command<NoArgs>(
      "open_privacy_page", Runs::Sync, {}, shape::null(),
      [open](Call&, const NoArgs&) -> Result<Json> {
        if (auto opened = open(std::string(kPrivacyPage)); !opened)
          return std::unexpected(Error(fmt::format(
              "The privacy policy could not be opened in your browser: {}", opened.error())));
        return null_answer();
      }));
  table.add(command<NoArgs>("third_party_notices", Runs::Sync, {}, shape::named("Notices"),
                            [](Call&, const NoArgs&) -> Result<Json> {
                              auto notices = notices::third_party_notices();
                              if (!notices) return std::unexpected(Error(notices.error()));
                              return Json{std::move(*notices)};
                            }));
}

}  // namespace parimonde::desktop::commands

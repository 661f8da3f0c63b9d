// The facts of About, about this build and not any comparison (sync, no arguments):
// "app_version" answers the running version; "open_privacy_page" opens the maker's privacy
// page in the user's browser; "third_party_notices" answers the notices document carried
// in the program.
#pragma once

#include <string_view>

#include "apps/desktop/commands/opening.hpp"
#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

inline constexpr std::string_view kPrivacyPage = "https://parimonde.com/privacy";

void add_about_commands(Table& table, UriOpener open = system_uri_opener());

}  // namespace parimonde::desktop::commands

// The window-free part of the set-up step, run once on the main thread before any command
// is served: the data folder, the workspace database, the first workspace row and the
// managed state. The shell sizes and shows the window first (window_size.hpp) and starts
// serving commands only after this has answered.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/core/folders.hpp"
#include "store/store.hpp"
#include "support/result.hpp"

namespace parimonde::desktop {

inline constexpr std::string_view kWorkspaceFile = "workspace.parim";
inline constexpr std::string_view kSeatsFile = "seats.json";
inline constexpr std::string_view kRefusalPrefix = "Parimonde cannot open your workspace: ";

struct SetupFailure {
  enum class Kind {
    Refused,  // the workspace was written by a newer format: end through refuse_to_start
    Failed,   // any other failure: the shell reports "Failed to setup app: {sentence}"
  };
  Kind kind = Kind::Failed;
  std::string sentence;
};

struct Started {
  Managed managed;
  Folders folders;
};

// In order: creates the data folder ("unknown path" without a data home), opens
// "workspace.parim" through the store (refused when newer or read-only), seeds the first
// workspace when the table is empty, and builds the managed state (AppState, then Named from the
// configuration folder). Writes nothing to standard error and never ends the process.
support::Result<Started, SetupFailure> set_up(const Folders& folders);

// set_up, except that a refusal ends the process through refuse_to_start. The shell calls
// this; a returned sentence is the set-up's failure.
support::Result<Started, std::string> set_up_or_refuse(const Folders& folders);

// Writes "Parimonde cannot open your workspace: {reason}\n" to standard error and ends
// the process with status 1.
[[noreturn]] void refuse_to_start(std::string_view reason);

namespace demo {
// Inserts the first workspace row ("ws-default", "Parimonde", now in milliseconds) when
// the table has none, in one statement (store::Workspaces::seed_first_workspace).
store::Result<void> seed(store::Store& store);
}  // namespace demo

}  // namespace parimonde::desktop

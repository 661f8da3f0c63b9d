/*
 * Brings the program from a set of folders to its managed state, stopping at the first step that
 * fails. `set_up` reports each failure as a value with a kind; `set_up_or_refuse` wraps it and
 * turns the Refused kind into the end of the process, passing on the sentence of the other
 * failures. The order matters: the data folder has to exist before the store is opened in it, and
 * the store is seeded before it is moved into the shared state.
 */
#include "apps/desktop/core/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "store/workspaces.hpp"
#include "support/os_error.hpp"

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;

SetupFailure failed(std::string sentence) {
  return {SetupFailure::Kind::Failed, std::move(sentence)};
}

}  // namespace

namespace demo {

store::Result<void> seed(store::Store& store) {
  TRY(store::Workspaces(store).seed_first_workspace());
  return {};
}

}  // namespace demo

support::Result<Started, SetupFailure> set_up(const Folders& folders) {
  if (!folders.data) return std::unexpected(failed("unknown path"));
  std::error_code ec;
  fs::create_directories(*folders.data, ec);
  // A folder that already exists is no error, so later starts pass here as well.
  if (ec) return std::unexpected(failed(support::os_error_sentence(ec)));

  auto opened = store::Store::open((*folders.data / kWorkspaceFile).string());
  if (!opened) {
    const auto kind = opened.error().kind() == store::StoreError::Kind::Refused
                          ? SetupFailure::Kind::Refused
                          : SetupFailure::Kind::Failed;
    return std::unexpected(SetupFailure{kind, opened.error().message()});
  }
  // The emptiness check and the insert are one statement: a second start between them
  // would otherwise end the first with a UNIQUE constraint failure.
  if (auto seeded = demo::seed(*opened); !seeded)
    return std::unexpected(failed(seeded.error().message()));

  auto app = std::make_shared<AppState>();
  // From here `opened` is moved from; the store is reached only through the guarded one.
  app->store = std::make_shared<GuardedStore>(std::move(*opened));
  app->seats = *folders.data / kSeatsFile;
  app->pictures = *folders.data / "pictures";

  // Comes last, so a failure in the store or the seeding leaves "instance.json" as it was.
  auto named = Named::open(folders.config);
  if (!named) return std::unexpected(failed(named.error().message));

  Managed managed;
  managed.app = std::move(app);
  managed.named = std::move(*named);
  return Started{std::move(managed), folders};
}

support::Result<Started, std::string> set_up_or_refuse(const Folders& folders) {
  auto started = set_up(folders);
  if (started) return std::move(*started);
  // This call does not return, so the line below is reached only for the Failed kind.
  if (started.error().kind == SetupFailure::Kind::Refused)
    refuse_to_start(started.error().sentence);
  return std::unexpected(std::move(started.error().sentence));
}

void refuse_to_start(std::string_view reason) {
  fmt::print(stderr, "{}{}\n", kRefusalPrefix, reason);
  std::fflush(stderr);
  // `exit` runs the exit handlers and static destructors but does not unwind the stack, so
  // destructors of the callers' local objects do not run.
  std::exit(1);
}

}  // namespace parimonde::desktop

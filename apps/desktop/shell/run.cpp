#include "apps/desktop/shell/run.hpp"

#include <glib-unix.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/commands/updates.hpp"
#include "apps/desktop/core/asset_scope.hpp"
#include "apps/desktop/core/folders.hpp"
#include "apps/desktop/core/own_files.hpp"
#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/core/previews.hpp"
#include "apps/desktop/core/setup.hpp"
#include "apps/desktop/core/single_instance.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "apps/desktop/joining/next.hpp"
#include "apps/desktop/proposing/proposal.hpp"
#include "apps/desktop/shell/app_scheme.hpp"
#include "apps/desktop/shell/automation.hpp"
#include "apps/desktop/shell/bridge.hpp"
#include "apps/desktop/shell/drops.hpp"
#include "apps/desktop/shell/main_window.hpp"
#include "apps/desktop/shell/media_listener.hpp"
#include "apps/desktop/shell/print.hpp"
#include "apps/desktop/shell/resources.hpp"
#include "apps/desktop/shell/services.hpp"
#include "apps/desktop/shell/web_view.hpp"
#include "apps/desktop/updating/internet.hpp"
#include "apps/desktop/updating/offline.hpp"
#include "apps/desktop/updating/updates.hpp"
#include "ingest/pictures/models_folder.hpp"

#if PARIMONDE_AUTOMATION
#include "apps/desktop/commands/testing/probe.hpp"
#endif

namespace parimonde::desktop::shell {
namespace {

struct Options {
  bool automation = false;
  bool test_commands = false;
};

// The one `Internet`; the test build never reaches a server outside.
std::shared_ptr<updating::Wire> outbound_wire() {
#if PARIMONDE_AUTOMATION
  return updating::offline_wire();
#else
  return updating::Internet::make();
#endif
}

[[noreturn]] void end(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// A request to end (logout and shut-down send SIGTERM; a terminal sends SIGINT or SIGHUP)
// closes the window, so the program ends by the road a close takes and its store folds the
// write-ahead log into the workspace file. The first such signal gives the three back to
// their default, so a second one ends a shut-down that does not finish.
void close_on_end_signals(GtkWindow* window) {
  struct Closing {
    GtkWidget* window;
    std::array<guint, 3> sources{};
  };
  static Closing closing{GTK_WIDGET(window)};
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { closing.window = nullptr; }), nullptr);
  const std::array<int, 3> signals{SIGTERM, SIGINT, SIGHUP};
  for (std::size_t i = 0; i < signals.size(); ++i) {
    closing.sources[i] = g_unix_signal_add(
        signals[i],
        [](gpointer) -> gboolean {
          for (guint& source : closing.sources) {
            if (source != 0) g_source_remove(source);
            source = 0;
          }
          if (closing.window) gtk_widget_destroy(closing.window);
          return G_SOURCE_CONTINUE;  // already removed above
        },
        nullptr);
  }
}

[[noreturn]] void start(const Options& options) {
  paint_on_the_processor_without_a_gpu();
  gtk_init(nullptr, nullptr);
  register_resources();
  const Folders folders = resolve_folders();
  // One copy of the program a data folder, claimed before any window shows. A claim that
  // cannot be made for another reason is left to the set-up, which reports the folder.
  std::optional<InstanceClaim> claim;
  if (folders.data) {
    auto claimed = claim_data_folder(*folders.data);
    if (claimed) {
      claim.emplace(std::move(*claimed));
    } else if (claimed.error().held) {
      std::fprintf(stderr, "%s\n", claimed.error().sentence.c_str());
      end(1);
    }
  }

  // Everything below lives until the process ends.
  auto* scope = new AssetScope(folders.config);
  protect_own_files(*scope, folders);
  // The players' road to local files. Without it pictures and text still load through the
  // scheme; only sound and video cannot play.
  std::unique_ptr<MediaListener> media;
  if (auto started = MediaListener::start(*scope)) {
    media = std::move(*started);
  } else {
    std::fprintf(stderr, "Sound and video cannot be played: %s\n", started.error().c_str());
  }
  WebKitWebView* view = create_web_view(
      {&folders, scope, media ? media->origin() : std::string(), options.automation});
  GtkWindow* window = create_main_window(view);
  close_on_end_signals(window);
  auto* bridge = new Bridge(view, window, *scope, media ? media->base() : std::string());
  use_native_script_dialogs(view, window);
  deliver_drops(*bridge);
#if PARIMONDE_AUTOMATION
  if (options.automation) allow_automation(view);
#endif

  // The set-up step: the window first, then the workspace.
  fit_and_show(window);
  auto started = set_up_or_refuse(folders);
  if (!started) {
    std::fprintf(stderr, "Failed to setup app: %s\n", started.error().c_str());
    end(1);
  }
  // The text recogniser's models, where the installer put them, when it did.
  if (std::error_code ec; std::filesystem::is_directory(ingest::installed_models(), ec))
    ingest::set_installed(ingest::installed_models());
  if (folders.cache) previews::set_folder(*folders.cache);
  if (folders.cache) ingest::set_model_cache(*folders.cache / "models");
  // The joining state, the gathered corpora, the presence list and the hosting slot, each
  // empty, before any command or judge can reach them; nothing is browsed until the page
  // asks for hosts, and nothing listens until it starts to host.
  started->managed.joining = std::make_shared<joining::Joining>();
  serve_held_from([joined = started->managed.joining](std::string_view key) -> std::optional<HeldBytes> {
    auto piece = joining::held_piece(*joined, key);
    if (!piece || !*piece) return std::nullopt;
    return HeldBytes{std::move((*piece)->bytes), std::move((*piece)->type)};
  });
  started->managed.gathered = std::make_shared<gathering::Gathered>();
  started->managed.presence = std::make_shared<Presence>();
  started->managed.pending = std::make_shared<proposing::Pending>();
  started->managed.app->hosting = std::make_shared<HostingSlot>();
  // The one outbound agent and the update state, before any command runs.
  auto updates = updating::Updates::open(folders.config, outbound_wire());
  started->managed.updates = updates;
  commands::Table table = commands::shipped_table(shell::print::to_pdf);
#if PARIMONDE_AUTOMATION
  if (options.test_commands) {
    commands::testing::add_probe_commands(table);
    answer_dialogs_with(commands::testing::next_dialog_answer);
  }
#endif
  auto* router = new commands::Router(std::move(table), std::move(started->managed), *bridge);
  bridge->attach(*router);
  commands::update_at_launch(updates, *bridge);

  webkit_web_view_load_uri(view, std::string(kPageUrl).c_str());
  gtk_main();
  // The window has closed, or a signal asked the program to end. The players' road closes, the
  // router waits for the tasks it started, then the store's connection closes, which folds the
  // write-ahead log into the workspace file, so that the file alone holds every change. Nothing
  // else runs at shut-down.
  media.reset();
  delete router;
  end(0);
}

}  // namespace

void run() { start(Options{}); }

#if PARIMONDE_AUTOMATION
void run_for_tests(int argc, char** argv) {
  Options options{.automation = false, .test_commands = true};
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  start(options);
}
#endif

}  // namespace parimonde::desktop::shell

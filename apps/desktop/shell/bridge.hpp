// The road between the page and the core. The page posts {id, name, args} (args as JSON
// text) to the "command" handler for a command and to the "shell" handler for a service of
// the window; each is answered exactly once into the page, arguments the JSON reader
// refuses with its sentence, as __answer(id, true, result) or __answer(id, false,
// refusal), the result or refusal as its JSON text; an answer due to a page that has since
// been replaced (reloaded) is dropped. Events go to the page as __event(name, payload),
// the payload as its JSON text, on the main thread, from whichever thread emitted them;
// those emitted before the page has loaded wait for it. Text that is not UTF-8 reaches
// the page with U+FFFD in place of the faulty bytes.
// One bridge serves one web view for the life of the process; not copyable.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "apps/desktop/commands/events.hpp"
#include "apps/desktop/commands/reply.hpp"
#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/asset_scope.hpp"

namespace parimonde::desktop::shell {

class Bridge final : public commands::Events {
 public:
  // Registers the two message handlers and inserts the bridge script into every load.
  // All three must outlive the bridge. `media_base` is where the page's media players
  // load a local file from (the encoded path follows it), or empty for the file
  // channel's own scheme.
  Bridge(WebKitWebView* view, GtkWindow* window, AssetScope& scope,
         std::string_view media_base = {});
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Commands are refused until the router is attached (the page is loaded only after).
  void attach(commands::Router& router) { router_ = &router; }
  // The router of the service road, over the window's services (services.hpp).
  commands::Router& services() { return services_; }

  // The named arguments of a call of the bridge script's functions.
  using Arguments = std::shared_ptr<GVariant>;
  struct Answer {
    const char* body;
    Arguments args;
  };

  // Refuses (false) a payload that is not JSON text.
  bool emit(std::string_view event, std::string payload) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }
  AssetScope& scope() const { return scope_; }

 private:
  static void on_command(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static void on_service(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // Answers a call of the page that was showing as `page` (main thread).
  void answer(std::uint64_t page, const Answer& call);
  void deliver(std::string_view event, std::string payload);  // main thread
  void call_page(const char* body, const Arguments& args);

  WebKitWebView* view_;
  GtkWindow* window_;
  AssetScope& scope_;
  commands::Router* router_ = nullptr;
  commands::Router services_;
  bool loaded_ = false;     // main thread only
  std::uint64_t page_ = 0;  // main thread only: counts the documents committed
  std::deque<std::pair<std::string, std::string>> waiting_;
};

}  // namespace parimonde::desktop::shell

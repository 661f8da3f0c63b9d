/*
 * Builds a WebKit web view and limits where it may go. create_web_view prepares the context first
 * (storage, cache model and the two URI schemes), then the settings and the script manager, and
 * last the view that ties them together. From then on WebKit calls on_decide_policy, which puts a
 * navigation's address to is_page_address. The render node check stands apart from this: it sets
 * an environment variable, so it has to run before WebKit reads it.
 */
#include "apps/desktop/shell/web_view.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/shell/app_scheme.hpp"
#include "apps/desktop/shell/asset_scheme.hpp"

namespace parimonde::desktop::shell {
namespace {

// TRUE tells WebKit that the decision was made here, so the branches returning it have called use
// or ignore first.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (is_page_address(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // Refused whatever the address, even one of the page's own.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: the web view's own handling
  }
}

// Both folders are needed: with either one missing, website data stays in memory and goes with the
// context.
WebKitWebsiteDataManager* data_manager(const Folders* folders) {
  if (!folders || !folders->data || !folders->cache)
    return webkit_website_data_manager_new_ephemeral();
  std::string data = (*folders->data / "webview").string();
  std::string cache = (*folders->cache / "webview").string();
  return webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
}

}  // namespace

bool is_page_address(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  std::string prefix = std::string(kAppOrigin) + "/";
  return u.substr(0, prefix.size()) == prefix;
}

bool has_render_node(const std::filesystem::path& devices) {
  std::error_code ec;
  // Errors land in ec instead of being thrown, so a folder that is missing or can't be read ends
  // the loop and gives false.
  for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

void paint_on_the_processor_without_a_gpu() {
  if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

WebKitWebView* create_web_view(const WebViewOptions& options) {
  WebKitWebsiteDataManager* manager = data_manager(options.folders);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Both schemes are registered before the view exists, so its first load can already use them.
  // options.scope is dereferenced here and must be set, although its default is null.
  register_app_scheme(context, config::content_security_policy(options.asset_origin));
  register_asset_scheme(context, *options.scope);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-write-console-messages-to-stdout", FALSE, "enable-back-forward-navigation-gestures",
      FALSE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
      FALSE, nullptr);
  // The context, the content manager and the automation flag can be given only at construction,
  // hence g_object_new with properties and no later setters.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "settings", settings, "is-controlled-by-automation",
                   options.controlled_by_automation ? TRUE : FALSE, nullptr));
  // The view took its own references to these two.
  g_object_unref(settings);
  g_object_unref(content);
  // The view holds the context; it is the program's only one and lives as long.
  g_object_set_data_full(G_OBJECT(view), "parimonde-context", context, g_object_unref);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  return view;
}

}  // namespace parimonde::desktop::shell

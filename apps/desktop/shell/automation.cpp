/*
 * Lets a WebDriver session control the window that already exists. The view travels as user data
 * through two signals: the context's automation-started handler describes the program to the
 * session and connects create-web-view, whose handler hands the view back.
 */
#include "apps/desktop/shell/automation.hpp"

#if PARIMONDE_AUTOMATION

#include <charconv>
#include <string>
#include <string_view>

#include "apps/desktop/core/config.hpp"

namespace parimonde::desktop::shell {
namespace {

// Takes one number off the front together with the dot after it: "1.4.2" gives 1 and leaves "4.2".
// A missing, unreadable or overflowing part counts as 0, so "1.4" has a third part of 0.
guint64 version_part(std::string_view& rest) {
  guint64 n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  return ec == std::errc() ? n : 0;
}

// No view is created: every request of the session gets the same existing one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
  std::string_view v = config::kVersion;
  // The three calls run from left to right, each taking its part off v, so their order decides
  // which number is which.
  guint64 major = version_part(v), minor = version_part(v), micro = version_part(v);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

void allow_automation(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace parimonde::desktop::shell

#endif

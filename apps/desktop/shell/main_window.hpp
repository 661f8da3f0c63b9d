// The window "main": created hidden at the configured size (1920 x 1200, at least
// 1200 x 720) holding the one web view; closing it ends the event loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace parimonde::desktop::shell {

GtkWindow* create_main_window(WebKitWebView* view);

// Sizes the window to the work area of its monitor (else the primary monitor), centres it
// there and shows it. Without a monitor it is shown at the configured size, not centred.
void fit_and_show(GtkWindow* window);

}  // namespace parimonde::desktop::shell

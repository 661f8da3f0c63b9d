// Letting WebKitWebDriver drive the window: only compiled into the test build of the
// program (PARIMONDE_AUTOMATION), never into the shipped one.
#pragma once

#if PARIMONDE_AUTOMATION

#include <webkit2/webkit2.h>

namespace parimonde::desktop::shell {

// Allows automation on the view's context; a session that starts gets the program's
// name and version and is handed `view` (created controlled by automation) as its
// browsing context. `view` must outlive the context.
void allow_automation(WebKitWebView* view);

}  // namespace parimonde::desktop::shell

#endif

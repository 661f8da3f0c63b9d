// The files compiled into the program: the page that Vite built and the window's bridge
// script. Both bundles are stored compressed and decompressed when looked up.
#pragma once

#include <string>
#include <string_view>

#include <glib.h>

namespace parimonde::desktop::shell {

// Makes both bundles known to GLib; safe to call more than once, from any thread.
void register_resources();

// The page's file at a request path such as "/index.html" or "/assets/index-x.js", or
// nullptr when the page has no such file. The caller owns the reference.
GBytes* page_file(std::string_view path);

// The text of the bridge script inserted into every load of the page.
std::string bridge_script();

}  // namespace parimonde::desktop::shell

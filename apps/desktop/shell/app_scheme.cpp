/*
 * Answers the web view's requests under the page's scheme, either from files embedded in the
 * program or from bytes held in memory. register_app_scheme gives WebKit the handler together with
 * its own copy of the policy, and the handler picks the road by the path's prefix. The source of
 * held bytes is shared by the whole process and looked up at each request, so it may be set after
 * the scheme is registered.
 */
#include "apps/desktop/shell/app_scheme.hpp"

#include <string>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/shell/resources.hpp"
#include "apps/desktop/shell/scheme_answer.hpp"

namespace parimonde::desktop::shell {
namespace {

constexpr std::string_view kHeld = "/held/";

// Created on first use as an empty function, which tests false until serve_held_from fills it.
HeldSource& held_source() {
  static HeldSource source;
  return source;
}

void serve_held(WebKitURISchemeRequest* request, std::string_view key) {
  std::optional<HeldBytes> held;
  if (held_source()) held = held_source()(key);
  if (!held || !held->bytes) {
    answer_status(request, 404, "Not Found", {});
    return;
  }
  // The answer reads the bytes where they are held, keeping them alive until it is done.
  auto* kept = new std::shared_ptr<const std::string>(held->bytes);
  // The shared pointer on the heap is the user data of the free function: it is deleted with the
  // last reference to the GBytes, and only then is this hold on the string released.
  GBytes* body = g_bytes_new_with_free_func(
      (*kept)->data(), (*kept)->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, kept);
  answer_bytes(request, 200, "OK", held->type, body, {});
  g_bytes_unref(body);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void serve(WebKitURISchemeRequest* request, gpointer policy) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // A null or empty path is treated as "/", which the next line turns into the page's own path.
  std::string path = raw && *raw ? raw : "/";
  if (path == "/") path = std::string(config::kPagePath);
  if (path.starts_with(kHeld)) {
    // "/held/abc" asks for the key "abc". The view points into path, which lives until the call
    // returns.
    serve_held(request, std::string_view(path).substr(kHeld.size()));
    return;
  }

  GBytes* bytes = page_file(path);
  if (!bytes) {
    answer_status(request, 404, "Not Found", {});
    return;
  }
  std::string_view type = page_media_type(path);
  Headers headers;
  // Compared by its start, because the type goes on with "; charset=utf-8".
  if (type.starts_with("text/html")) {
    headers.emplace_back("Content-Security-Policy", *static_cast<const std::string*>(policy));
  }
  answer_bytes(request, 200, "OK", type, bytes, std::move(headers));
  g_bytes_unref(bytes);
}

}  // namespace

std::string_view page_media_type(std::string_view path) {
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
  };
  // The first ending that fits wins, and case counts. "/app.js.map" ends in ".map" and not in
  // ".js", so it is JSON.
  for (const Row& r : kTypes)
    if (ends_with(path, r.ext)) return r.type;
  return "application/octet-stream";
}

void serve_held_from(HeldSource source) { held_source() = std::move(source); }

void register_app_scheme(WebKitWebContext* context, std::string policy) {
  std::string scheme(config::kAppScheme);
  // WebKit keeps the policy string for as long as the handler is registered and frees it through
  // the last argument.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve, new std::string(std::move(policy)),
      [](gpointer held) { delete static_cast<std::string*>(held); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace parimonde::desktop::shell

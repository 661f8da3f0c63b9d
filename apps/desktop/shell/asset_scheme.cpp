/*
 * Answers the page's requests for local files. The handler sets the headers that let the page read
 * the answer, deals with OPTIONS itself, and leaves everything else to answer_file, which gets the
 * scope, the decoded path and the Range header. A body is streamed instead of being loaded first.
 * The scope is shared by pointer and consulted at each file request.
 */
#include "apps/desktop/shell/asset_scheme.hpp"

#include <string>

#include "apps/desktop/core/config.hpp"
#include "apps/desktop/shell/asset_url.hpp"
#include "apps/desktop/shell/file_answer.hpp"
#include "apps/desktop/shell/scheme_answer.hpp"
#include "apps/desktop/shell/span_stream.hpp"

namespace parimonde::desktop::shell {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scope = *static_cast<const AssetScope*>(data);
  // The page's fetches may also send Range.
  Headers headers = page_may_read();
  // These are added before any answer is chosen, so each answer below carries them, whatever its
  // status.
  headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
  headers.emplace_back("Access-Control-Allow-Headers", "Range");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A browser may ask with OPTIONS before a cross-origin fetch that sends Range. That question is
  // answered without looking at the path or the scope. A null method is treated as a request for
  // the file.
  if (method && std::string_view(method) == "OPTIONS") {
    answer_status(request, 204, "No Content", headers);
    return;
  }
  FileAnswer answer = answer_file(scope, asset_path(webkit_uri_scheme_request_get_uri(request)),
                                  request_header(request, "Range"));
  headers.insert(headers.end(), answer.headers.begin(), answer.headers.end());
  if (!answer.has_body()) {
    answer_status(request, answer.status, answer.reason, headers);
    return;
  }
  // The body is moved into the stream, so from here on only the other members of answer may be
  // read.
  GInputStream* stream = span_stream_new(std::move(answer.body));
  answer_stream(request, answer.status, answer.reason, answer.type, stream,
                static_cast<gint64>(answer.length), headers);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetScope& scope) {
  std::string scheme(config::kAssetScheme);
  // The null last argument means WebKit never frees the scope. The const_cast only fits the
  // pointer to the C signature; the handler reads it as const again.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<AssetScope*>(&scope), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace parimonde::desktop::shell

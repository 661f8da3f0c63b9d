/*
 * Answers requests of the window's own schemes by building one WebKit response from a status, a
 * body stream and headers. Bodies held in memory and empty bodies are wrapped in a stream and take
 * the same road as streamed ones, so the headers are put together in one place.
 */
#include "apps/desktop/shell/scheme_answer.hpp"

#include <libsoup/soup.h>

namespace parimonde::desktop::shell {

void answer_stream(WebKitURISchemeRequest* request, int status, const char* reason,
                   std::string_view type, GInputStream* stream, gint64 length,
                   const Headers& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  std::string content_type(type);
  if (!content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(h, name.c_str(), value.c_str());
  // Replacing instead of appending leaves a single Content-Type even when `headers` brought one;
  // with an empty `type`, as answer_status passes, whatever `headers` holds stands.
  if (!content_type.empty()) soup_message_headers_replace(h, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                  std::string_view type, GBytes* body, const Headers& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  answer_stream(request, status, reason, type, stream, static_cast<gint64>(g_bytes_get_size(body)),
                headers);
  // The response keeps its own reference to the stream, so the one made here is dropped.
  g_object_unref(stream);
}

void answer_status(WebKitURISchemeRequest* request, int status, const char* reason,
                   const Headers& headers) {
  GInputStream* stream = g_memory_input_stream_new();
  answer_stream(request, status, reason, "", stream, 0, headers);
  g_object_unref(stream);
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  // A request without headers and one lacking this header look the same to the caller.
  if (!h) return {};
  const char* v = soup_message_headers_get_one(h, name);
  return v ? v : "";
}

}  // namespace parimonde::desktop::shell

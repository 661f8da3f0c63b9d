// Finishing a request of one of the window's own schemes with a status, headers and a body.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "apps/desktop/shell/file_answer.hpp"

namespace parimonde::desktop::shell {

// `stream` is read by the web view until `length` bytes have come; the answer takes its
// own reference.
void answer_stream(WebKitURISchemeRequest* request, int status, const char* reason,
                   std::string_view type, GInputStream* stream, gint64 length,
                   const Headers& headers);
void answer_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                  std::string_view type, GBytes* body, const Headers& headers);
// An empty body.
void answer_status(WebKitURISchemeRequest* request, int status, const char* reason,
                   const Headers& headers);

// A request header, or the empty text.
std::string request_header(WebKitURISchemeRequest* request, const char* name);

}  // namespace parimonde::desktop::shell
